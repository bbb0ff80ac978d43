// Every update of an instance with worlds backs them up first, through the
// built launcher's `invoke`; a backup that does not fit is skipped and the
// update goes on.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <map>

#include "fake_storage.hpp"
#include "store/settings.hpp"
#include "support/crypto/hashing.hpp"
#include "testing/file_tree.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
namespace {

namespace fsys = std::filesystem;
using testing::build_zip;
using testing::files_below;
using testing::full_package;
using testing::read_text;
using testing::write_text;
using testing::zfile;

// Fills n bytes from a linear congruential step, keeping the low eight bits of the running seed.
// Unsigned overflow wraps, so the same n and seed give the same bytes in every run: seed 1 first
// becomes 0x41C67EA6, so the first byte is 0xA6.
std::string noise(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (auto &c : s)
    c = static_cast<char>(seed = seed * 1103515245 + 12345);
  return s;
}

// A test stores the install path in its own process, publishes a version and then calls commands.
// Each command runs the launcher as a separate process, which finds the settings and the fake
// storage through its environment.
class UpdateBackups : public testing::TempAppData {
protected:
  // Call this first, since world() is built on the instance set here. ASSERT_TRUE returns only
  // from this helper: after a failed store the test itself runs on, with instance still empty.
  void use_install_path(const fsys::path &p) {
    store::LauncherConfig c;
    c.install_path = p.string();
    ASSERT_TRUE(store::store_settings(c).ok());
    instance = p;
  }

  // The service addresses all lead to the same fake storage, and APPDATA to the directory of this
  // test, so the launcher works on the state the test prepared.
  testing::EnvChanges env() const {
    return {{"APPDATA", appdata().string()},
            {"MOLVARIN_STORAGE_URL", storage.base},
            {"MOLVARIN_ADOPTIUM_URL", storage.base},
            {"MOLVARIN_FABRIC_MAVEN_URL", storage.base}};
  }

  // The command's value on success, its error text otherwise.
  std::pair<bool, json> call(const std::string &command, const json &args = json::object()) {
    auto r = testing::invoke(command, args, env());
    std::string last;
    std::istringstream out(r.out);
    // Events and the result share standard output, so lines that begin with an event object are
    // dropped and the last other line wins. rfind with position 0 tests for a prefix.
    for (std::string line; std::getline(out, line);)
      if (line.rfind("{\"event\":", 0) != 0) last = line;
    // The exit code is looked at before parsing, because json::parse throws on empty text. The
    // error text becomes a JSON string, which lets tests compare .second with a plain literal.
    if (r.exit_code != 0) return {false, r.err};
    return {true, json::parse(last)};
  }

  // Replaces the manifest, so the next download_modpack sees v as the current version. Without
  // delta_from the manifest has no delta_packages key and offers the full package alone.
  void publish(const std::string &v, const std::optional<std::string> &delta_from = std::nullopt) {
    storage.set_file("pack-" + v + ".zip", full_package(v));
    storage.set_file("forge-installer.jar", build_zip({zfile("install_profile.json", "{}")}));
    json m{{"modpack_version", v},
           {"modpack_url", storage.file_url("pack-" + v + ".zip")},
           {"loader", "forge"},
           {"forge_installer_url", storage.file_url("forge-installer.jar")}};
    if (delta_from) {
      // The digest and size below come from the very bytes that are served. The delta- name of the
      // jar lets a test tell from the mods folder which route ran.
      std::string zip = build_zip({zfile("files/mods/delta-" + v + ".jar", "delta")});
      storage.set_file("delta-" + v + ".zip", zip);
      m["delta_packages"] = json::array({json{{"from_version", *delta_from},
                                              {"url", storage.file_url("delta-" + v + ".zip")},
                                              {"sha256", hashing::bytes_hex(zip)},
                                              {"size_bytes", zip.size()}}});
    }
    storage.set_manifest("manifest", m);
  }

  fsys::path world() const { return instance / "saves" / "New World"; }
  // Writes the same three paths each time, so a second call replaces the content of the world and
  // keeps its layout. The seeds shift by one per file: play(1) uses 1, 2 and 3. One file has a
  // non-ASCII name, which backup and restore must carry too.
  void play(unsigned seed) {
    write_text(world() / "level.dat", noise(3000, seed));
    write_text(world() / "region" / "r.0.0.mca", noise(50000, seed + 1));
    write_text(world() / "data" / "村.dat", noise(100, seed + 2));
  }

  fsys::path instance;
  testing::FakeStorage storage;
};

TEST_F(UpdateBackups, EveryUpdateLeavesABackupFromWhichTheWorldComesBackByteForByte) {
  use_install_path(tmp() / "pack");
  publish("1.0");
  ASSERT_TRUE(call("download_modpack").first);
  // A first install has no world to back up.
  EXPECT_FALSE(fsys::exists(tmp() / ".molvarin-backups"));

  std::vector<std::pair<std::string, std::map<std::string, std::string>>> before; // version, world
  play(1);
  // Recorded before the next download, because the backup has to hold the world as it was when the
  // update began, labelled with the version installed until then.
  before.push_back({"1.0", files_below(world())});
  publish("1.1", "1.0"); // the delta route
  ASSERT_TRUE(call("download_modpack").first);
  EXPECT_TRUE(fsys::exists(instance / "mods" / "delta-1.1.jar"));
  play(2);
  before.push_back({"1.1", files_below(world())});
  publish("1.2");
  ASSERT_TRUE(call("download_modpack", {{"forceFull", true}}).first); // the full route
  EXPECT_TRUE(fsys::exists(instance / "mods" / "pack-1.2.jar"));
  EXPECT_EQ(files_below(world()), before.back().second) << "the full install kept the world";

  auto [ok, listed] = call("list_world_snapshots");
  ASSERT_TRUE(ok) << listed;
  ASSERT_EQ(listed["worlds"].size(), 1u);
  auto snaps = listed["worlds"][0]["snapshots"]; // newest first
  // Three downloads leave two backups, as the first one had no world to save.
  ASSERT_EQ(snaps.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The recorded worlds run oldest first and the list newest first, hence the mirrored index:
    // snaps[0] pairs with before[1], version 1.1, and snaps[1] with before[0], version 1.0.
    const auto &[version, content] = before[1 - i];
    EXPECT_EQ(snaps[i]["reason"], "update");
    EXPECT_EQ(snaps[i]["packVersion"], version);
    // The second pass also shows that restoring one snapshot leaves the older one usable.
    auto [restored, answer] = call("restore_world_snapshot", {{"world", "New World"}, {"snapshot", snaps[i]["id"]}});
    ASSERT_TRUE(restored) << answer;
    EXPECT_EQ(files_below(world()), content) << "after restoring the backup taken at " << version;
  }
  EXPECT_NE(read_text(data_dir() / "logs" / "launcher.log").find("World backup taken: "), std::string::npos);
}

TEST_F(UpdateBackups, CommandsFollowTheArgumentRules) {
  use_install_path(tmp() / "pack");
  EXPECT_EQ(call("snapshot_world").second,
            "invalid args `world` for command `snapshot_world`: command snapshot_world missing required key world");
  EXPECT_EQ(call("restore_world_snapshot", {{"world", "w"}}).second,
            "invalid args `snapshot` for command `restore_world_snapshot`: command restore_world_snapshot missing "
            "required key snapshot");
  EXPECT_EQ(call("delete_world_snapshot", {{"world", 5}, {"snapshot", "x"}}).second,
            "invalid args `world` for command `delete_world_snapshot`: invalid type: integer `5`, expected a string");
  // use_install_path stores a config without a web link, so the beta channel is refused.
  EXPECT_EQ(call("list_world_snapshots", {{"channel", "beta"}}).second, "Beta modpack requires web app link");
  EXPECT_EQ(call("snapshot_world", {{"world", "missing"}}).second,
            "World folder not found: " + (tmp() / "pack" / "saves" / "missing").string() + "");
  EXPECT_EQ(call("save_world_backup_settings", {{"snapshotOnExit", true}}).second,
            "invalid args `keepUpdateSnapshots` for command `save_world_backup_settings`: command "
            "save_world_backup_settings missing required key keepUpdateSnapshots");
  auto [saved, text] = call("save_world_backup_settings", {{"snapshotOnExit", true}, {"keepUpdateSnapshots", 4}});
  ASSERT_TRUE(saved) << text;
  // The keys go in as camel case and come back as snake case. The two calls are separate
  // processes, so the values must have been stored in between.
  EXPECT_EQ(call("get_world_backup_settings").second, json({{"snapshot_on_exit", true}, {"keep_update_snapshots", 4}}));

  play(3);
  auto [taken, record] = call("snapshot_world", {{"world", "New World"}});
  ASSERT_TRUE(taken) << record;
  EXPECT_EQ(record["reason"], "manual");
  // The three files written by play; the region and data folders are not counted.
  EXPECT_EQ(record["fileCount"], 3);
  auto [deleted, nothing] = call("delete_world_snapshot", {{"world", "New World"}, {"snapshot", record["id"]}});
  ASSERT_TRUE(deleted) << nothing;
  EXPECT_TRUE(nothing.is_null());
}

#ifndef _WIN32
// A small file system of its own (root only): the backup cannot fit, the update
// still runs. Linux only: a tmpfs mounted for the test.
class FullDisk : public UpdateBackups {
protected:
  void SetUp() override {
    UpdateBackups::SetUp();
    disk = tmp() / "disk";
    fsys::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=6m") != 0) {
      // CI runs as root: there the tmpfs is always had, and its absence is a fault.
      if (std::getenv("CI")) FAIL() << "CI cannot mount a tmpfs";
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    // Set only after a successful mount: GoogleTest runs TearDown even when SetUp has failed or
    // skipped, and then there is nothing to unmount.
    mounted = true;
  }
  void TearDown() override {
    // Unmounts before the base class tears down. MNT_DETACH takes the mount out of the tree at
    // once, even while a file in it is still open.
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    UpdateBackups::TearDown();
  }
  fsys::path disk;
  bool mounted = false;
};

TEST_F(FullDisk, TheBackupIsSkippedAndTheUpdateGoesOnWithNothingLost) {
  use_install_path(disk / "pack");
  publish("1.0");
  ASSERT_TRUE(call("download_modpack").first);
  // Half the disk in one region file: a copy of it cannot fit beside it.
  write_text(world() / "level.dat", noise(3000, 9));
  // 3 MiB of the 6 MiB mount. With level.dat and the installed pack beside it, less than 3 MiB
  // stays free.
  write_text(world() / "region" / "r.0.0.mca", noise(3 * 1024 * 1024, 10));
  auto content = files_below(world());

  publish("1.1");
  auto [ok, answer] = call("download_modpack", {{"forceFull", true}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_TRUE(fsys::exists(instance / "mods" / "pack-1.1.jar"));
  EXPECT_EQ(files_below(world()), content);
  EXPECT_NE(read_text(data_dir() / "logs" / "launcher.log").find("World backup skipped for "), std::string::npos);
  auto [listed_ok, listed] = call("list_world_snapshots");
  ASSERT_TRUE(listed_ok) << listed;
  // The world stays in the list: it offers no snapshot, not even a partial one, and lastSkip shows
  // that the omission was recorded.
  EXPECT_TRUE(listed["worlds"][0]["snapshots"].empty());
  EXPECT_FALSE(listed["worlds"][0]["lastSkip"].is_null());
}
#endif

} // namespace
} // namespace molvarin::game
