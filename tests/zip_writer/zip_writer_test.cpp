/*
 * Checks the zip writer by writing archives and reading them back through zip::Archive. Entries
 * built by a small helper go through a Writer into a file or a string stream, and the result is
 * opened as w.zip in the test's temporary folder. The Writer has to be finished before its output
 * is opened, and one test checks that it takes no entry afterwards. The remaining checks cover the
 * entry-count limit, refused entries and DOS time stamps.
 */
#include "zip_writer/zip_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/archive/zip.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// The values jump about so that the text compresses without being one repeated line: n = 2 gives
// "option0 = 0" and "option1 = 919".
std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; i++)
    s += "option" + std::to_string(i) + " = " + std::to_string(i * 7919 % 1000) + "\n";
  return s;
}

zip::NewEntry entry(std::string name, std::string data, uint16_t method, uint32_t mode) {
  zip::NewEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  e.mode = mode;
  return e;
}

class ZipWriterTest : public TempAppData {
protected:
  zip::Archive reopen(const std::string &bytes) {
    write_text(tmp() / "w.zip", bytes);
    auto a = zip::Archive::open(tmp() / "w.zip");
    EXPECT_TRUE(a.ok()) << a.error();
    return std::move(a).value();
  }
};

TEST_F(ZipWriterTest, RoundTripsThroughTheReader) {
  zip::NewEntry fast = entry("config/fast.toml", lines(3000), 8, 0100644);
  fast.level = 1;
  // Flag 0x0800 is the zip bit that declares the name as UTF-8; the name is compared later as raw
  // bytes.
  zip::NewEntry utf8 = entry("\xe6\x97\xa5\xe6\x9c\xac.txt", "utf8", 0, 0100644);
  utf8.flags = 0x0800;
  // A directory known only by its DOS attribute bit 0x10: the name has no trailing slash and the
  // mode is 0, so unix_mode() must come back empty.
  zip::NewEntry dos_dir = entry("legacy", "", 0, 0);
  dos_dir.made_by = 20;
  dos_dir.external_attributes = 0x10;
  const std::vector<zip::NewEntry> table = {
      entry("stored.txt", lines(200), 0, 0100644),
      entry("mods/deflated.jar", lines(3000), 8, 0100644),
      fast,
      entry("bzip2.txt", lines(3000), 12, 0100644),
      entry("zstd.txt", lines(3000), 93, 0100644),
      entry("empty.txt", "", 8, 0100644),
      entry("bin/run.sh", "#!/bin/sh\n", 8, 0100755),
      entry("mods/", "", 0, 040755),
      utf8,
      dos_dir,
  };
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
    std::vector<zip::NewEntry> entries = table;
    for (auto &e : entries)
      e.zip64 = zip64;
    std::ofstream out(tmp() / "w.zip", std::ios::binary | std::ios::trunc);
    zip::Writer w(out);
    for (const auto &e : entries)
      ASSERT_TRUE(w.add(e).ok());
    ASSERT_TRUE(w.finish(zip64).ok());
    // Flushes the stream's buffer to disk; the reader opens the same path next.
    out.close();
    auto opened = zip::Archive::open(tmp() / "w.zip");
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_EQ(opened->entries().size(), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
      const auto &want = entries[i];
      const auto &got = opened->entries()[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.raw_name, want.name);
      EXPECT_EQ(got.method, want.method);
      EXPECT_EQ(got.flags, want.flags);
      EXPECT_EQ(got.size, want.data.size());
      EXPECT_EQ(got.is_dir(), want.name.ends_with('/') || want.external_attributes == 0x10);
      EXPECT_EQ(got.unix_mode(), want.mode ? std::optional<uint32_t>(want.mode) : std::nullopt);
      // The 1 MiB passed here is far above the largest entry, 3000 lines of at most 17 bytes.
      auto data = opened->read(got, 1 << 20);
      ASSERT_TRUE(data.ok()) << data.error();
      EXPECT_EQ(*data, want.data);
    }
    // The faster level gives a different stream of the same content.
    EXPECT_NE(opened->entries()[1].compressed_size, opened->entries()[2].compressed_size);
  }
}

TEST_F(ZipWriterTest, MoreThan65535EntriesNeedTheZip64EndRecord) {
  std::ostringstream plain;
  zip::Writer small(plain);
  std::ostringstream big;
  zip::Writer large(big);
  for (int i = 0; i < 65536; i++) {
    zip::NewEntry e = entry("f" + std::to_string(i), "", 0, 0100644);
    ASSERT_TRUE(small.add(e).ok());
    ASSERT_TRUE(large.add(e).ok());
  }
  // The plain end record has a 16-bit entry count, so 65536 does not fit; the same entries pass
  // below with ZIP64 requested.
  EXPECT_FALSE(small.finish().ok());
  ASSERT_TRUE(large.finish(true).ok());
  auto a = reopen(big.str());
  ASSERT_EQ(a.entries().size(), 65536u);
  EXPECT_EQ(a.entries().back().raw_name, "f65535");
}

TEST_F(ZipWriterTest, RefusesWhatItCannotWrite) {
  std::ostringstream out;
  zip::Writer w(out);
  ASSERT_TRUE(w.add(entry("a", "a", 8, 0)).ok());
  // Taken after the one good entry, so both refusals below can be checked against it.
  uint64_t written = w.offset();
  auto unknown = w.add(entry("b", "b", 14, 0));
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("unknown compression method 14"), std::string::npos);
  // Name lengths are 16-bit in a zip header, so 70000 bytes cannot be stored.
  EXPECT_FALSE(w.add(entry(std::string(70000, 'n'), "", 0, 0)).ok());
  EXPECT_EQ(w.offset(), written); // nothing of a refused entry is written
  ASSERT_TRUE(w.finish().ok());
  EXPECT_FALSE(w.add(entry("c", "c", 0, 0)).ok());
  auto a = reopen(out.str());
  ASSERT_EQ(a.entries().size(), 1u);
}

TEST_F(ZipWriterTest, StampsLocalTimeInDosFields) {
  {
    ScopedEnv tz("TZ", "UTC0");
    // Makes the C library take up the changed TZ before local time is computed.
    tzset();
    zip::NewEntry e;
    zip::set_modified(e, 1781512383); // 2026-06-15 08:33:03 UTC
    // DOS years count from 1980 and seconds are stored halved, so 2026 becomes 46 and 3 seconds
    // become 1.
    EXPECT_EQ(e.dos_date, (46 << 9) | (6 << 5) | 15);
    EXPECT_EQ(e.dos_time, (8 << 11) | (33 << 5) | 1);
  }
  // Runs after tz has gone out of scope, so the C library reads TZ as it stands then.
  tzset();
}

} // namespace
} // namespace molvarin::testing
