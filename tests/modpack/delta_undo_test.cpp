// A delta that fails, for any reason and at any moment, leaves the instance
// exactly as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>
#include <set>

#include "modpack/delta.hpp"
#include "modpack/install_swap.hpp"
#include "support/files/fs.hpp"
#include "testing/file_tree.hpp"
#include "testing/random_bytes.hpp"
#ifndef _WIN32
#include "testing/second_fs.hpp"
#endif
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using Tree = std::map<std::string, std::string>;

std::vector<std::string> leftovers(const stdfs::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : stdfs::directory_iterator(dir))
    if (e.path().filename().string().find(".molvarin-") != std::string::npos)
      out.push_back(molvarin::fs::path_text(e.path().filename()));
  return out;
}

void old_instance(const stdfs::path &at) {
  write_text(at / "mods/old.jar", "old");
  write_text(at / "mods/keep.jar", "keep");
  write_text(at / "config/oldfolder/x.txt", "x");
  write_text(at / "config/a.toml", "old a");
  write_text(at / "saves/World/level.dat", "world");
}

// Removes two things, replaces one file, adds files in new folders.
std::vector<ZipItem> good_delta() {
  return {zfile("delete_list.txt", "mods/old.jar\nconfig/oldfolder\n"), zfile("files/config/a.toml", "new a"),
          zfile("files/mods/new.jar", "new"), zfile("files/kubejs/scripts/a.js", "js"),
          zfile("delta_manifest.json", R"({"from_version":"1.0","to_modpack_id":"2.0"})")};
}

// The old instance after good_delta().
Tree new_tree() {
  return {{"mods", "<dir>"},           {"mods/keep.jar", "keep"},         {"mods/new.jar", "new"},
          {"config", "<dir>"},         {"config/a.toml", "new a"},        {"kubejs", "<dir>"},
          {"kubejs/scripts", "<dir>"}, {"kubejs/scripts/a.js", "js"},     {"saves", "<dir>"},
          {"saves/World", "<dir>"},    {"saves/World/level.dat", "world"}};
}

class DeltaUndo : public TempAppData {
protected:
  stdfs::path instance() const { return tmp() / "pack"; }
  Status apply(const std::vector<ZipItem> &items, const modpack::DeltaHook &hook = {}) {
    write_zip(tmp() / "delta.zip", items);
    return modpack::apply_delta(tmp() / "delta.zip", instance(), "1.0", "2.0", hook);
  }
};

// The delta's working folder beside an instance named in any script carries
// the instance's name as it is (the next command looks for it by that name).
TEST_F(DeltaUndo, TheWorkingFolderBesideAnyNameCarriesThatName) {
  const stdfs::path inst = tmp() / "games" / u8"マイクラ";
  old_instance(inst);
  write_zip(tmp() / "delta.zip", good_delta());
  std::set<std::string> seen;
  auto hook = [&](modpack::DeltaPoint) {
    for (const auto &e : stdfs::directory_iterator(inst.parent_path()))
      seen.insert(molvarin::fs::path_text(e.path().filename()));
  };
  ASSERT_TRUE(modpack::apply_delta(tmp() / "delta.zip", inst, "1.0", "2.0", hook).ok());
  EXPECT_EQ(seen, (std::set<std::string>{"マイクラ", ".マイクラ.molvarin-delta"}));
  EXPECT_EQ(tree_with_folders(inst), new_tree());
  EXPECT_TRUE(leftovers(inst.parent_path()).empty());
}

TEST_F(DeltaUndo, FailedDeltaLeavesTheOldInstance) {
  struct Case {
    const char *what;
    std::vector<ZipItem> items;
    std::string error;
  };
  std::vector<ZipItem> blocked = good_delta(), file_over_folder = good_delta();
  blocked.push_back(zfile("files/mods/old.jar/inner.jar", "x"));  // a folder where a removed file was: fine
  blocked.push_back(zfile("files/mods/keep.jar/inner.jar", "x")); // a folder where a kept file is
  file_over_folder.push_back(zfile("files/saves", "not a folder"));
  const Case cases[] = {
      {"no files folder",
       {zfile("delete_list.txt", "mods/old.jar\nconfig\n")},
       "Delta package does not contain files/"},
      {"other target",
       {zfile("delete_list.txt", "mods/old.jar\n"), zfile("files/a", "a"),
        zfile("delta_manifest.json", R"({"to_modpack_id":"3.0"})")},
       "Delta to_modpack_id mismatch"},
      {"removal line refused after good ones",
       {zfile("delete_list.txt", "mods/old.jar\nconfig\n../x\n"), zfile("files/a", "a")},
       "Parent directory traversal"},
      {"folder blocked half way", blocked, "Failed to create destination directory: "},
      {"file over a folder half way", file_over_folder, "Failed to copy delta file to install dir: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(instance());
    old_instance(instance());
    Tree before = tree_with_folders(instance());
    Status st = apply(c.items);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind(c.error, 0), 0u) << st.error();
    EXPECT_EQ(tree_with_folders(instance()), before);
    EXPECT_TRUE(leftovers(tmp()).empty()) << leftovers(tmp())[0];
  }
  // And the good one applies whole.
  ASSERT_TRUE(apply(good_delta()).ok());
  EXPECT_EQ(tree_with_folders(instance()), new_tree());
  EXPECT_TRUE(leftovers(tmp()).empty());
}

#ifndef _WIN32
// The second file system is a tmpfs mounted for the test: Linux only.
// On a nearly full disk the delta is refused before anything is touched.
TEST_F(DeltaUndo, TooLittleSpaceIsFoundBeforeTheFirstStep) {
  std::string why;
  auto disk = SecondFileSystem::make(tmp(), 2 << 20, /*sized=*/true, why);
  if (!disk) MOLVARIN_SKIP_WITHOUT_SECOND_FS(why);
  stdfs::path inst = disk->root() / "pack";
  old_instance(inst);
  Tree before = tree_with_folders(inst);
  std::vector<ZipItem> items = good_delta();
  items.push_back(zfile("files/mods/huge.jar", random_bytes(3 << 20, 7), 0));
  write_zip(tmp() / "delta.zip", items);
  Status st = modpack::apply_delta(tmp() / "delta.zip", inst, "1.0", "2.0");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Not enough free disk space: the delta package needs 3.2 MB, " + disk->root().string(), 0),
            0u)
      << st.error();
  EXPECT_EQ(tree_with_folders(inst), before);
  EXPECT_TRUE(leftovers(disk->root()).empty());
}
#endif

#ifndef _WIN32
// The kill needs a forked copy of this process: Linux only.
// A launcher killed at any step: the next install or launch rolls the delta
// back, or, once it was whole, only clears its folder away.
TEST_F(DeltaUndo, KilledApplyIsRolledBackByTheNextCommand) {
  const size_t steps = 9; // 2 removals, 4 folders, 3 files
  for (size_t kill_at = 0; kill_at <= steps + 1; kill_at++) {
    SCOPED_TRACE("stop " + std::to_string(kill_at));
    stdfs::remove_all(instance());
    old_instance(instance());
    Tree before = tree_with_folders(instance());
    write_zip(tmp() / "delta.zip", good_delta());
    pid_t pid = ::fork();
    if (pid == 0) {
      size_t seen = 0;
      auto hook = [&](modpack::DeltaPoint p) {
        // 0: the journal written; 1..steps: after each step; steps + 1: done.
        if (seen++ == kill_at) ::raise(SIGKILL);
        (void)p;
      };
      (void)modpack::apply_delta(tmp() / "delta.zip", instance(), "1.0", "2.0", hook);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the apply ended before stop " << kill_at;
    ASSERT_FALSE(leftovers(tmp()).empty());
    auto line = modpack::recover_interrupted_install(instance());
    ASSERT_TRUE(line.ok()) << line.error();
    ASSERT_TRUE(line->has_value());
    EXPECT_EQ(tree_with_folders(instance()), kill_at == steps + 1 ? new_tree() : before) << **line;
    EXPECT_TRUE(leftovers(tmp()).empty()) << leftovers(tmp())[0];
  }
}
#endif

#ifndef _WIN32
// MinGW's library cannot make symbolic links on Windows.
// A planted journal in a linked folder never moves files in or out.
TEST_F(DeltaUndo, RecoveryRefusesALinkedDeltaFolder) {
  old_instance(instance());
  Tree before = tree_with_folders(instance());
  write_text(tmp() / "outside/aside/0", "planted");
  write_text(tmp() / "outside/journal.json", R"({"steps":[["remove","saves"]]})");
  stdfs::create_directory_symlink(tmp() / "outside", tmp() / ".pack.molvarin-delta");
  auto line = modpack::recover_interrupted_install(instance());
  ASSERT_FALSE(line.ok());
  EXPECT_NE(line.error().find("is a symbolic link"), std::string::npos) << line.error();
  EXPECT_EQ(tree_with_folders(instance()), before);
  EXPECT_EQ(read_text(tmp() / "outside/aside/0"), "planted");
}
#endif

} // namespace
} // namespace molvarin::testing
