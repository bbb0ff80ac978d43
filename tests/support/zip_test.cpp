/*
 * Checks the zip reader against archives built by the test helpers and against stored ones written
 * by Python. Opening an archive judges its end record and central directory; faults in a local
 * header or in the data show up only when an entry is read, verified or extracted. The damage
 * tests therefore build a good archive, change single bytes, and expect the error either from the
 * open or from a later read. Much of the error text is compared exactly, so rewording a message
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/archive/zip.hpp"
#include "testing/file_modes.hpp"
#include "testing/random_bytes.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// Tests reuse the one path a.zip in the temporary folder, so each write replaces the archive
// before it.
class ZipTest : public TempAppData {
protected:
  stdfs::path zip_path() const { return tmp() / "a.zip"; }
  // Uses EXPECT because a gtest ASSERT can only return from a function that returns void. The
  // archive is moved out to the caller.
  zip::Archive open_ok(const stdfs::path &p) {
    auto a = zip::Archive::open(p);
    EXPECT_TRUE(a.ok()) << a.error();
    return std::move(a).value();
  }
  // An open that wrongly succeeds returns an empty string, so the caller's comparison with the
  // expected message fails as well.
  std::string open_error(const std::string &bytes) {
    write_text(zip_path(), bytes);
    auto a = zip::Archive::open(zip_path());
    EXPECT_FALSE(a.ok());
    return a.ok() ? "" : a.error();
  }
};

TEST_F(ZipTest, ReadsEveryMethodIncludingLargeEntries) {
  // Random bytes hardly compress and the numbered lines compress well, so the decoders see both
  // extremes. The odd 17 bytes keep the size from being a round multiple of a buffer.
  std::string big = random_bytes(3 * 1024 * 1024 + 17, 1);
  std::string text;
  for (int i = 0; i < 20000; i++)
    text += "line " + std::to_string(i) + "\n";
  struct Case {
    uint16_t method;
    std::string data;
  };
  // Methods 0, 8, 12 and 93 are stored, deflate, bzip2 and Zstandard. The two empty entries
  // differ: a stored one has no data bytes, while a deflated one still holds an end-of-stream
  // block.
  std::vector<Case> cases = {{0, big}, {8, big}, {8, text}, {12, text}, {93, text}, {93, big}, {0, ""}, {8, ""}};
  std::vector<ZipItem> items;
  for (size_t i = 0; i < cases.size(); i++)
    items.push_back(zfile("e" + std::to_string(i), cases[i].data, cases[i].method));
  write_zip(zip_path(), items);
  auto a = open_ok(zip_path());
  ASSERT_EQ(a.entries().size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const auto &e = a.entries()[i];
    EXPECT_EQ(e.method, cases[i].method);
    // The limit of 1 GiB is far above the largest entry, so it plays no part here.
    auto r = a.read(e, 1 << 30);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, cases[i].data) << "entry " << i;
    stdfs::path out = tmp() / ("out" + std::to_string(i));
    ASSERT_TRUE(a.extract_to(e, out).ok());
    EXPECT_EQ(read_text(out), cases[i].data);
  }
}

TEST_F(ZipTest, ReadsArchiveMadeByPython) {
  auto a = open_ok(stdfs::path(MOLVARIN_TESTDATA_DIR) / "support/testdata/python_mixed.zip");
  std::vector<std::string> names;
  for (const auto &e : a.entries())
    names.push_back(e.raw_name);
  // Names are compared in archive order and as raw bytes. The directory has an entry of its own,
  // marked by its trailing slash.
  EXPECT_EQ(names, (std::vector<std::string>{"stored.txt", "deflated.txt", "bzip2.txt", "dir/", "dir/run.sh",
                                             "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"}));
  const auto &es = a.entries();
  EXPECT_EQ(*a.read(es[0], 100), "stored content\n");
  std::string deflate;
  for (int i = 0; i < 200; i++)
    deflate += "deflate ";
  EXPECT_EQ(*a.read(es[1], 10000), deflate);
  EXPECT_EQ(a.read(es[2], 10000)->size(), 1200u);
  EXPECT_TRUE(es[3].is_dir());
  EXPECT_FALSE(es[4].is_dir());
  // Octal 0100755 is the regular-file type together with rwxr-xr-x, so the mode carries the file
  // type as well as the permissions.
  EXPECT_EQ(es[4].unix_mode(), 0100755u);
  EXPECT_TRUE(es[5].utf8_flag());
  EXPECT_FALSE(es[4].utf8_flag());

  ASSERT_TRUE(a.extract_to(es[4], tmp() / "run.sh").ok());
  // Only the owner's execute bit is compared, and it is expected to be clear where the system
  // keeps no such bits.
  EXPECT_EQ(mode_bits(tmp() / "run.sh") & 0100, kFilesKeepExecutableBits ? 0100u : 0u);
}

TEST_F(ZipTest, ReadsZip64Records) {
  // Python's writer puts ZIP64 sizes only in the local header.
  auto p = open_ok(stdfs::path(MOLVARIN_TESTDATA_DIR) / "support/testdata/python_zip64.zip");
  ASSERT_EQ(p.entries().size(), 2u);
  EXPECT_EQ(*p.read(p.entries()[0], 10000), std::string(5000, 'z'));
  EXPECT_EQ(*p.read(p.entries()[1], 100), "after zip64\n");

  // 70000 bytes would fit the ordinary 32-bit size fields; the options force the ZIP64 records
  // without needing a file of 4 GiB. The small entry in front gives this one an offset other than
  // zero.
  auto item = zfile("sub/x.bin", random_bytes(70000, 2), 8);
  item.zip64 = true;
  write_zip(zip_path(), {zfile("first", "1"), item}, ZipOptions{.zip64_end = true});
  auto a = open_ok(zip_path());
  ASSERT_EQ(a.entries().size(), 2u);
  EXPECT_EQ(a.entries()[1].size, 70000u);
  EXPECT_EQ(*a.read(a.entries()[1], 1 << 20), item.data);
}

TEST_F(ZipTest, KeepsRawNameBytesAndFlags) {
  // These name bytes aren't valid UTF-8 and include a backslash. The reader must hand them over
  // neither decoded nor turned into a path; flag bit 0x0800 only reports that a name is declared
  // to be UTF-8.
  ZipItem sjis = zfile("\x83\x65\x83\x58\x83\x67\\a.txt", "x");
  ZipItem utf = zfile("caf\xc3\xa9.txt", "y");
  utf.flags = 0x0800;
  write_zip(zip_path(), {sjis, utf});
  auto a = open_ok(zip_path());
  EXPECT_EQ(a.entries()[0].raw_name, sjis.name);
  EXPECT_FALSE(a.entries()[0].utf8_flag());
  EXPECT_TRUE(a.entries()[1].utf8_flag());
}

TEST_F(ZipTest, DetectsSymlinksAndDosDirectories) {
  ZipItem link = zfile("link", "target");
  link.mode = 0120777;
  // The high byte of made_by is 0, meaning DOS, so there is no Unix mode to report. The name has
  // no trailing slash either, which leaves attribute bit 0x10 as the one sign that this is a
  // directory.
  ZipItem dosdir = zfile("folder", "", 0);
  dosdir.made_by = 0x0014;
  dosdir.mode = 0;
  dosdir.external_attributes = 0x10;
  write_zip(zip_path(), {link, dosdir, zfile("plain", "p")});
  auto a = open_ok(zip_path());
  EXPECT_TRUE(a.entries()[0].is_symlink());
  EXPECT_TRUE(a.entries()[1].is_dir());
  EXPECT_FALSE(a.entries()[1].unix_mode().has_value());
  EXPECT_FALSE(a.entries()[2].is_symlink());
  // A link entry is read as plain content.
  ASSERT_TRUE(a.extract_to(a.entries()[0], tmp() / "link").ok());
  // symlink_status doesn't follow links, so this holds only if extraction wrote a plain file and
  // made no link.
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(tmp() / "link")));
}

TEST_F(ZipTest, CrcMismatchFailsEveryFullRead) {
  for (uint16_t method : {0, 8, 12, 93}) {
    std::string bytes = build_zip({zfile("a.txt", "hello world hello world", method)});
    bytes[14] ^= 0x01; // local CRC is not consulted; flip the central one instead
    // The CRC sits 16 bytes into a central directory record. The archive still opens with it
    // changed, because the sum can be checked only once the data has been unpacked.
    size_t central = bytes.find("PK\x01\x02");
    bytes[central + 16] ^= 0x01;
    write_text(zip_path(), bytes);
    auto a = open_ok(zip_path());
    auto r = a.read(a.entries()[0], 1000);
    ASSERT_FALSE(r.ok()) << method;
    EXPECT_EQ(r.error(), "CRC-32 mismatch in zip entry a.txt");
    EXPECT_FALSE(a.verify(a.entries()[0]).ok());
    EXPECT_FALSE(a.extract_to(a.entries()[0], tmp() / "x").ok());
  }
}

TEST_F(ZipTest, RefusesDamagedArchives) {
  std::string good = build_zip({zfile("a.txt", std::string(5000, 'a'), 8), zfile("b.txt", "bbbb", 0)});
  size_t central = good.find("PK\x01\x02");
  struct Case {
    const char *what;
    std::string bytes;
    std::string error;
  };
  // The end record is intact here, so the reader finds the directory and then trips over its
  // signature. The first three cases below have no end record to find, and cutting an archive in
  // half loses it because it comes last.
  std::string bad_central = good;
  bad_central[central] = 'X';
  std::string cd_past_end = good;
  cd_past_end[good.size() - 6] = '\x7f'; // central directory offset far beyond the end
  std::vector<Case> cases = {
      {"empty", "", "Not a zip archive: end of central directory not found"},
      {"html page", "<html><body>404 Not Found</body></html>", "Not a zip archive: end of central directory not found"},
      {"cut in the middle", good.substr(0, good.size() / 2), "Not a zip archive: end of central directory not found"},
      {"bad central signature", bad_central, "Invalid zip archive: bad central directory signature"},
      {"offset past end", cd_past_end, "Invalid zip archive: central directory lies outside the file"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(open_error(c.bytes), c.error) << c.what;
}

TEST_F(ZipTest, RefusesInconsistentEntries) {
  std::string good = build_zip({zfile("a.txt", std::string(5000, 'a'), 8)});
  size_t central = good.find("PK\x01\x02");
  struct Case {
    const char *what;
    size_t at;
    char value;
    std::string error;
  };
  // Offsets 0, 8 and 30 are the signature, method and name in the local header. The other two
  // alter the central sizes: 0x10 in the third byte of the compressed size adds 1 MiB, and 0x7f in
  // the second byte of the full size turns 5000 (0x1388) into 32648 (0x7f88).
  std::vector<Case> cases = {
      {"local signature", 0, 'X', "Invalid zip archive: bad local header signature for a.txt"},
      {"local method", 8, 0, "Invalid zip archive: local header does not match for a.txt"},
      {"local name", 30, 'b', "Invalid zip archive: local header does not match for a.txt"},
      {"compressed size beyond data", central + 22, '\x10', "Truncated zip archive: data of a.txt runs past its end"},
      {"size larger than content", central + 25, '\x7f', "Corrupt zip entry a.txt: less data than its recorded size"},
  };
  for (const auto &c : cases) {
    std::string bytes = good;
    bytes[c.at] = c.value;
    write_text(zip_path(), bytes);
    auto a = open_ok(zip_path());
    auto r = a.read(a.entries()[0], 1 << 30);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST_F(ZipTest, CorruptCompressedDataAndLimits) {
  std::string data = random_bytes(100000, 3);
  std::string bytes = build_zip({zfile("a.bin", data, 93)});
  // The data starts after 30 bytes of fixed header and the five bytes of the name.
  bytes[30 + 5] ^= 0x55; // zstd frame magic
  write_text(zip_path(), bytes);
  auto a = open_ok(zip_path());
  auto r = a.read(a.entries()[0], 1 << 20);
  ASSERT_FALSE(r.ok());
  // Finding the prefix at position 0 is a starts-with test; the rest of the message is left open.
  EXPECT_EQ(r.error().rfind("Corrupt zip entry a.bin: ", 0), 0u) << r.error();

  write_zip(zip_path(), {zfile("a.bin", data, 8)});
  auto b = open_ok(zip_path());
  auto limited = b.read(b.entries()[0], 1000);
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error(), "Zip entry a.bin is larger than 1000 bytes");

  ZipItem enc = zfile("secret", "x", 0);
  // Flag bit 0 marks an entry as encrypted. The content is really plain, so the refusal must come
  // from the flag; the archive itself still opens.
  enc.flags = 1;
  write_zip(zip_path(), {enc});
  auto c = open_ok(zip_path());
  EXPECT_EQ(c.verify(c.entries()[0]).error(), "Encrypted zip entries are not supported: secret");
}

TEST_F(ZipTest, SinkErrorStopsTheRead) {
  // The entry is 2 MiB and the sink fails on its first call. A count of one shows that no further
  // data is delivered after that, and the sink's own error must come back unchanged.
  write_zip(zip_path(), {zfile("a", random_bytes(2 << 20, 4), 0)});
  auto a = open_ok(zip_path());
  int calls = 0;
  Status st = a.read_to(a.entries()[0], [&](std::string_view) -> Status {
    calls++;
    return err("disk full");
  });
  EXPECT_EQ(st.error(), "disk full");
  EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace molvarin::testing
