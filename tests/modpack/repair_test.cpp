/*
 * Installs a generated package from a local server, damages the installed files, and checks what a
 * repair fetches, restores and leaves alone. The fixture installs first and then clears the
 * server's counters, so the request and byte counts in the tests belong to the repair. Package
 * contents come from fixed seeds, which lets a test recompute an expected file instead of keeping
 * a copy.
 */
#include <gtest/gtest.h>

#include "modpack/full_install.hpp"
#include "modpack/install_record.hpp"
#include "modpack/repair.hpp"
#include "ranged_fixture.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

std::vector<ZipItem> repair_pack() {
  std::vector<ZipItem> items;
  // The file number is also the seed, so m3.jar can be rebuilt as random_bytes(64 << 10, 3).
  for (int i = 0; i < 20; i++)
    items.push_back(zfile("mods/m" + std::to_string(i) + ".jar", random_bytes(64 << 10, i), 0));
  items.push_back(zfile("config/c.toml", "config"));
  items.push_back(zfile("options.txt", "package options"));
  return items;
}

class Repair : public TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    stdfs::create_directories(tmp() / "dl");
    zip_ = build_zip(repair_pack());
    server_.serve(zip_);
    // The install gets by without ranges while the repair depends on them, so the mode changes to
    // Honour once the install is done.
    server_.mode(RangeMode::Ignore);
    ASSERT_TRUE(modpack::install_full_package({server_.url(), "1.0", "beta", instance(), tmp() / "dl"}).ok());
    // Differs from the packaged text, so a repair that overwrote this file would show.
    write_text(instance() / "options.txt", "player options");
    server_.mode(RangeMode::Honour);
    server_.reset_counts();
  }
  stdfs::path instance() const { return tmp() / "games" / "pack"; }
  Result<modpack::RepairResult> repair() {
    return modpack::repair_instance({server_.url(), instance(), tmp() / "dl" / "verify.ranges"});
  }
  RangeServer server_;
  std::string zip_;
};

TEST_F(Repair, AnIntactInstanceIsCheckedFromTheRecordAlone) {
  auto r = repair();
  ASSERT_TRUE(r.ok()) << r.error();
  // Twenty jars and config/c.toml make 21; options.txt is the 22nd entry and is not counted.
  EXPECT_EQ(r->checked, 21u); // options.txt is the player's
  EXPECT_EQ(r->repaired, 0u);
  EXPECT_EQ(server_.requests(), 1); // the tail with the directory
  EXPECT_FALSE(stdfs::exists(tmp() / "dl" / "verify.ranges"));

  // Without a record every file is read, with the same answer.
  stdfs::remove(modpack::install_record_path(instance()));
  r = repair();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->repaired, 0u);
  // The pass that had no record to read leaves a new one behind.
  EXPECT_TRUE(stdfs::exists(modpack::install_record_path(instance())));
}

TEST_F(Repair, FetchesOnlyMissingOrChangedFilesAndLeavesThePlayersAlone) {
  std::string m4 = read_text(instance() / "mods/m4.jar");
  stdfs::remove(instance() / "mods/m3.jar");
  write_text(instance() / "mods/m4.jar", random_bytes(64 << 10, 99)); // same size
  stdfs::remove(instance() / "mods/m5.jar");
  // A non-empty directory stands where the jar belongs, so the repair has to clear it before the
  // file can return.
  stdfs::create_directories(instance() / "mods/m5.jar/inner");
  write_text(instance() / "mods/extra.jar", "the player's own mod");
  auto r = repair();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->repaired, 3u);
  EXPECT_EQ(read_text(instance() / "mods/m3.jar"), random_bytes(64 << 10, 3));
  EXPECT_EQ(read_text(instance() / "mods/m4.jar"), m4);
  EXPECT_EQ(read_text(instance() / "mods/m5.jar"), random_bytes(64 << 10, 5));
  EXPECT_EQ(read_text(instance() / "options.txt"), "player options");
  EXPECT_EQ(read_text(instance() / "mods/extra.jar"), "the player's own mod");
  // The limit is 3 * 65,536 + 8,192 = 204,800 bytes. The twenty jars alone hold 1,310,720, so
  // fetching the whole package would fail here.
  EXPECT_LT(server_.sent(), 3 * (64 << 10) + 8192); // the entries, their headers and the tail
  // Repaired files are known again: a second pass moves nothing.
  server_.reset_counts();
  r = repair();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->repaired, 0u);
  EXPECT_EQ(server_.requests(), 1);
}

TEST_F(Repair, ServersWithoutRangesFailTheRepair) {
  stdfs::remove(instance() / "mods/m3.jar");
  server_.mode(RangeMode::Ignore);
  auto r = repair();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to verify modpack: the server ignored the range request (HTTP 200)");
  server_.mode(RangeMode::Honour);
  // A package that no longer matches its directory is refused by the CRC.
  std::string other = build_zip([] {
    auto items = repair_pack();
    // Same length, other bytes: entry offsets still agree with the first package's directory, and
    // only the content of m3.jar differs.
    items[3].data = random_bytes(64 << 10, 1234);
    return items;
  }());
  ASSERT_EQ(other.size(), zip_.size());
  server_.replace_after_first(other);
  r = repair();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to repair modpack: CRC-32 mismatch in zip entry mods/m3.jar");
  // A refused entry must leave neither the target nor the temporary file beside it.
  EXPECT_FALSE(stdfs::exists(instance() / "mods/m3.jar"));
  EXPECT_FALSE(stdfs::exists(instance() / "mods/m3.jar.molvarin-repair"));
}

} // namespace
} // namespace molvarin::testing
