/*
 * Tests the record of which package files an install put in an instance, with their checksums,
 * sizes and times. The text tests feed the writer's output back into the parser, and the landing
 * test works on entry lists read from real archives. The fixture tests serve a zip from a loopback
 * server, run a full install, then read the record back and compare it with the files on disk. A
 * checksum is only handed out while the file on disk still matches its record.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "modpack/full_install.hpp"
#include "modpack/install_record.hpp"
#include "support/archive/zip.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using modpack::InstallRecord;
using modpack::RecordedFile;

// Expected checksums come straight from zlib rather than from file_crc32, so the code under test
// is not checked against itself.
uint32_t crc_of(const std::string &s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size())));
}

TEST(InstallRecordText, RoundTripsAndRefusesDamage) {
  InstallRecord r;
  // The path holds a space, so a parser that splits the whole line on blanks would lose part of
  // the name. The time is above 2^53 and would not survive a trip through a double.
  r.files["mods/a b.jar"] = RecordedFile{10, 0xdeadbeef, 10, 1700000000123456789};
  // A time before the epoch is negative, so the field has to be read as signed.
  r.files["config/x.toml"] = RecordedFile{0, 0, 0, -5};
  std::string text = modpack::install_record_text(r);
  auto back = modpack::parse_install_record(text);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files["mods/a b.jar"].crc32, 0xdeadbeefu);
  EXPECT_EQ(back->files["mods/a b.jar"].mtime_ns, 1700000000123456789);
  EXPECT_EQ(back->files["config/x.toml"].mtime_ns, -5);
  // The refused texts are: empty, cut by one character, a wrong header, a checksum that is not
  // hex, a line one number short, and a letter where a number belongs.
  for (const std::string &bad : std::vector<std::string>{
           "", text.substr(0, text.size() - 1), "other header\n", "molvarin-install-record 1\nzzzzzzzz 1 1 1 a\n",
           "molvarin-install-record 1\n00000000 1 1 a\n", "molvarin-install-record 1\n00000000 1 x 1 a\n"})
    EXPECT_FALSE(modpack::parse_install_record(bad).ok()) << bad;
}

std::vector<zip::Entry> entries_of(const std::vector<ZipItem> &items) {
  auto dir = make_temp_dir();
  write_zip(dir / "p.zip", items);
  std::vector<zip::Entry> out;
  {
    auto a = zip::Archive::open(dir / "p.zip");
    // EXPECT rather than ASSERT, because the fatal macros need a function that returns void.
    EXPECT_TRUE(a.ok());
    out = a->entries();
  } // closed first: Windows removes no open file
  stdfs::remove_all(dir);
  return out;
}

// The result has one landing path per archive entry, in archive order. An empty string marks an
// entry that puts down no file of its own, such as a folder or one replaced by another entry.
TEST(LandingPaths, FollowTheFlattenRule) {
  struct Case {
    std::vector<ZipItem> items;
    std::vector<std::string> landing;
  };
  // In the second case pack/ gives an empty path, pack/mods/a.jar is lifted to mods/a.jar, and
  // readme stays where it is. With pack/x and other/y nothing is lifted. Of two entries with the
  // same path the later one wins.
  std::vector<Case> cases = {
      {{zfile("mods/a.jar", "a"), zfile("config/c", "c")}, {"mods/a.jar", "config/c"}},
      {{zdir("pack/"), zfile("pack/mods/a.jar", "a"), zfile("readme", "r")}, {"", "mods/a.jar", "readme"}},
      {{zfile("pack/mods/a.jar", "a"), zfile("runtime/java", "j")}, {"mods/a.jar", "runtime/java"}},
      {{zfile("pack/x", "a"), zfile("other/y", "b")}, {"pack/x", "other/y"}},
      {{zfile("pack/mods", "a"), zfile("mods", "b")}, {"pack/mods", "mods"}},
      // The lifted entry replaces a top-level file of its name whatever the order.
      {{zfile("pack/readme", "in"), zfile("readme", "top")}, {"readme", ""}},
      {{zfile("mods/a.jar", "1"), zfile("mods/a.jar", "2")}, {"", "mods/a.jar"}},
  };
  for (const auto &c : cases) {
    auto got = modpack::landing_paths(entries_of(c.items));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.landing) << c.items[0].name;
  }
  // A path that climbs out with .. fails the whole call instead of being skipped.
  EXPECT_FALSE(modpack::landing_paths(entries_of({zfile("../x", "a")})).ok());
}

class InstallRecordAfterInstall : public TempAppData {
protected:
  // The handler reads body_ when a request arrives, so one route can serve a different package for
  // each install.
  void SetUp() override {
    TempAppData::SetUp();
    server_.server.Get("/pack.zip",
                       [this](const httplib::Request &, httplib::Response &res) { res.set_content(body_, "x"); });
    server_.start();
    stdfs::create_directories(tmp() / "dl");
  }
  stdfs::path instance() const { return tmp() / "games" / "pack"; }
  Status install(const std::vector<ZipItem> &items) {
    // The body must be in place before the install starts, as the download happens inside that
    // call.
    body_ = build_zip(items);
    return modpack::install_full_package({server_.url("/pack.zip"), "2.0", "beta", instance(), tmp() / "dl"});
  }
  LoopbackServer server_;
  std::string body_;
};

TEST_F(InstallRecordAfterInstall, NamesThePackageFilesButNotThePlayersItems) {
  write_player_instance(instance());
  ASSERT_TRUE(install({zfile("pack/mods/a.jar", "jar a"), zfile("pack/config/c.toml", "c"),
                       zfile("pack/options.txt", "package options"), zfile("pack/shaderpacks/B.zip", "pkg B")})
                  .ok());
  auto r = modpack::read_install_record(instance());
  ASSERT_TRUE(r.ok()) << r.error();
  // Four files were in the package, but options.txt and shaderpacks/B.zip are left out of the
  // record.
  ASSERT_EQ(r->files.size(), 2u);
  EXPECT_EQ(r->files["mods/a.jar"].crc32, crc_of("jar a"));
  EXPECT_EQ(r->files["mods/a.jar"].size, 5u);
  EXPECT_EQ(modpack::recorded_crc(*r, "mods/a.jar", instance() / "mods/a.jar"), crc_of("jar a"));
  EXPECT_EQ(modpack::file_crc32(instance() / "config/c.toml").value(), crc_of("c"));

  // A file changed afterwards is no longer known, even at the same size.
  write_text(instance() / "mods/a.jar", "jar b");
  EXPECT_EQ(modpack::recorded_crc(*r, "mods/a.jar", instance() / "mods/a.jar"), std::nullopt);
  stdfs::remove(instance() / "config/c.toml");
  EXPECT_EQ(modpack::recorded_crc(*r, "config/c.toml", instance() / "config/c.toml"), std::nullopt);
  EXPECT_EQ(modpack::recorded_crc(*r, "unknown", instance() / "unknown"), std::nullopt);
}

TEST_F(InstallRecordAfterInstall, ADeltaUpdatesTheRecord) {
  ASSERT_TRUE(install({zfile("mods/a.jar", "jar a"), zfile("mods/b.jar", "jar b")}).ok());
  // The test edits the instance by hand in place of a real delta, because keep_delta_record runs
  // after the files have changed. b.jar must drop out of the record, c.jar must enter it under its
  // path without the files/ prefix, and the untouched a.jar must stay.
  stdfs::remove(instance() / "mods/b.jar");
  write_text(instance() / "mods/c.jar", "jar c");
  write_zip(tmp() / "delta.zip", {zfile("files/mods/c.jar", "jar c"), zfile("files/saves/w", "x")});
  modpack::keep_delta_record(tmp() / "delta.zip", instance());
  auto r = modpack::read_install_record(instance());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->files.count("mods/a.jar"), 1u);
  EXPECT_EQ(r->files.count("mods/b.jar"), 0u);
  EXPECT_EQ(modpack::recorded_crc(*r, "mods/c.jar", instance() / "mods/c.jar"), crc_of("jar c"));
  // The archive lists saves/w, yet it does not become a recorded package file.
  EXPECT_EQ(r->files.count("saves/w"), 0u);
}

} // namespace
} // namespace molvarin::testing
