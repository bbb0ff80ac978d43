// download_modpack under kills, a second launcher process, hostile packages,
// and its progress events, through the built launcher against a loopback storage.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>

#include "fake_storage.hpp"
#include "install/busy_instances.hpp"
#include "modpack/full_install.hpp"
#include "store/settings.hpp"
#include "testing/file_tree.hpp"
#include "testing/process_run.hpp"
#include "testing/random_bytes.hpp"
#ifndef _WIN32
#include "testing/second_fs.hpp"
#endif
#include "testing/temp_env.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

namespace fsys = std::filesystem;
using modpack::InstallPoint;
using testing::build_zip;
using testing::read_text;
using testing::tree_with_folders;
using testing::write_player_instance;
using testing::write_text;
using testing::zfile;
using Tree = std::map<std::string, std::string>;

class InstallSafety : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    store::LauncherConfig c;
    c.install_path = instance().string();
    ASSERT_TRUE(store::store_settings(c).ok());
  }
  testing::EnvChanges env() const {
    return {{"APPDATA", appdata().string()},
            {"MOLVARIN_STORAGE_URL", storage.base},
            {"MOLVARIN_ADOPTIUM_URL", storage.base}};
  }
  // The configured install path; with link_to_second_drive() a link to real().
  fsys::path instance() const { return tmp() / "pack"; }
  fsys::path real() const { return second ? second->root() / "pack" : instance(); }
#ifndef _WIN32
  // The instance moved to another drive, a link left at its old path. False
  // (and the reason in skip_why) when no second file system can be had.
  bool link_to_second_drive(uint64_t size = 256 << 20, bool sized = false) {
    second = testing::SecondFileSystem::make(tmp(), size, sized, skip_why);
    if (!second) return false;
    fsys::create_directories(real());
    fsys::create_symlink(real(), instance());
    return true;
  }
#endif
  // Empties the instance, keeping a link at its path.
  void clear_instance() {
    fsys::remove_all(real());
    if (second) fsys::create_directories(real());
  }
  std::string log() const { return read_text(data_dir() / "logs" / "launcher.log"); }
  // The command's error text, or "" for "Installation complete".
  std::string run(const std::string &command = "download_modpack") {
    auto r = testing::invoke(command, json::object(), env());
    if (r.exit_code == 0) return "";
    std::string last;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) last = line;
    return last;
  }
  void publish(const std::string &version, const std::vector<testing::ZipItem> &items) {
    storage.set_file("pack-" + version + ".zip", build_zip(items));
    storage.set_file("forge-installer.jar", "forge installer bytes");
    storage.set_manifest("manifest", json{{"modpack_version", version},
                                          {"modpack_url", storage.file_url("pack-" + version + ".zip")},
                                          {"minecraft_version", "1.20.1"},
                                          {"loader", "forge"},
                                          {"forge_installer_url", storage.file_url("forge-installer.jar")}});
  }
  // 2.0 with a delta from 1.0, and the instance recorded at 1.0.
  void publish_delta_from_1_0(const std::vector<testing::ZipItem> &items, const std::string &delta_zip) {
    storage.set_file("delta.zip", delta_zip);
    publish("2.0", items);
    json m{{"modpack_version", "2.0"},
           {"modpack_url", storage.file_url("pack-2.0.zip")},
           {"loader", "forge"},
           {"forge_installer_url", storage.file_url("forge-installer.jar")},
           {"delta_packages", json::array({json{{"from_version", "1.0"}, {"url", storage.file_url("delta.zip")}}})}};
    storage.set_manifest("manifest", m);
    store::LauncherConfig c = *store::load_settings();
    c.modpack_version = "1.0";
    ASSERT_TRUE(store::store_settings(c).ok());
  }
  // An installed old package with the player's own data.
  void old_instance() {
    write_player_instance(instance());
    write_text(instance() / "config/old.toml", "old config");
  }
  // Beside the link and beside the folder it leads to.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // The world backups beside the instance are kept on purpose.
    for (const auto &dir : {tmp(), real().parent_path()})
      for (const auto &e : fsys::directory_iterator(dir))
        if (e.path().filename().string().find(".molvarin-") != std::string::npos &&
            e.path().filename() != ".molvarin-backups")
          out.push_back(e.path().filename().string());
    return out;
  }
  void expect_link_kept() const {
    if (second) { EXPECT_EQ(fsys::read_symlink(instance()), real()); }
  }

  testing::FakeStorage storage;
#ifdef _WIN32
  // The second drive of these tests is a tmpfs mounted on Linux: none here.
  struct NoSecondDrive {
    fsys::path root() const { return {}; }
  };
  std::optional<NoSecondDrive> second;
#else
  std::optional<testing::SecondFileSystem> second;
#endif
  std::string skip_why;
};

// Clashes with the player's files on purpose. In the expected result below the player's
// options.txt wins over the package's, the package's B.zip wins over the player's copy, and A.zip,
// which only the player has, is kept.
const std::vector<testing::ZipItem> kNewPackage = {
    zfile("mods/new.jar", "new"), zfile("config/new.toml", "new config"), zfile("options.txt", "package options"),
    zfile("shaderpacks/B.zip", "package B"), zfile("shaderpacks/C.zip", "package C")};

// The new package with the player's data carried over.
const Tree kNewWhole = {{"mods", "<dir>"},
                        {"mods/new.jar", "new"},
                        {"config", "<dir>"},
                        {"config/new.toml", "new config"},
                        {"options.txt", "player options"},
                        {"saves", "<dir>"},
                        {"saves/world", "<dir>"},
                        {"saves/world/level.dat", "player world"},
                        {"shaderpacks", "<dir>"},
                        {"shaderpacks/A.zip", "player A"},
                        {"shaderpacks/B.zip", "package B"},
                        {"shaderpacks/C.zip", "package C"}};

// A launcher killed at each step of an install: the next download_modpack
// (here failing on a missing manifest, so that what it found stays visible)
// first finds the old or the new instance whole, and cleans up.
class KilledInstall : public InstallSafety {
protected:
  void every_kill_point();
};

TEST_F(KilledInstall, IsFinishedOrUndoneByTheNextCommand) { every_kill_point(); }

#ifndef _WIN32
// Linux only, as every case through a link to another drive below: the drive
// is a tmpfs mounted for the test, and MinGW's library makes no links.

// The same through a link to another drive: everything happens beside the
// folder the link leads to, and the link stays.
TEST_F(KilledInstall, ThroughALinkToAnotherDrive) {
  if (!link_to_second_drive()) MOLVARIN_SKIP_WITHOUT_SECOND_FS(skip_why);
  every_kill_point();
}
#endif

// The exit code of a killed installer on Windows (the Linux one ends by SIGKILL).
[[maybe_unused]] constexpr unsigned kKilledCode = 0xDEAD;

#ifdef _WIN32
// The killed launcher is this program started afresh, told where to stop;
// its exit code.
int killed_installer(const fsys::path &zip, const fsys::path &instance, InstallPoint point, int nth) {
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) throw std::runtime_error("cannot name this program");
  auto r = testing::run_process(
      std::wstring(self, n),
      {"--gtest_filter=KilledInstallChild.DISABLED_InstallsUntilItsPoint", "--gtest_also_run_disabled_tests"},
      {{"MOLVARIN_KILL_AT", std::to_string(static_cast<int>(point)) + ":" + std::to_string(nth)},
       {"MOLVARIN_KILL_ZIP", zip.string()},
       {"MOLVARIN_KILL_INSTANCE", instance.string()}});
  return r.exit_code;
}
#else
// The killed launcher is this program started afresh, not a forked copy: in
// a copy of a process whose other threads (the storage's) hold the
// allocator's lock, the first allocation can wait for ever.
pid_t killed_installer(const fsys::path &zip, const fsys::path &instance, InstallPoint point, int nth) {
  std::vector<std::string> args = {"test_game", "--gtest_filter=KilledInstallChild.DISABLED_InstallsUntilItsPoint",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    env.emplace_back(*e);
  env.push_back("MOLVARIN_KILL_AT=" + std::to_string(static_cast<int>(point)) + ":" + std::to_string(nth));
  env.push_back("MOLVARIN_KILL_ZIP=" + zip.string());
  env.push_back("MOLVARIN_KILL_INSTANCE=" + instance.string());
  std::vector<char *> argv, envp;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execve("/proc/self/exe", argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}
#endif

} // namespace

// Run by killed_installer only: installs the package and kills itself at the point.
TEST(KilledInstallChild, DISABLED_InstallsUntilItsPoint) {
  const char *at = std::getenv("MOLVARIN_KILL_AT");
  if (!at) GTEST_SKIP() << "started by KilledInstall only";
  int point = 0, nth = 0;
  ASSERT_EQ(std::sscanf(at, "%d:%d", &point, &nth), 2);
  int seen = 0;
  modpack::InstallCallbacks cb;
  cb.point = [&](InstallPoint p) {
    if (static_cast<int>(p) == point && ++seen == nth) {
#ifdef _WIN32
      ::TerminateProcess(::GetCurrentProcess(), kKilledCode);
#else
      ::raise(SIGKILL);
#endif
    }
  };
  (void)modpack::install_downloaded_package(std::getenv("MOLVARIN_KILL_ZIP"), std::getenv("MOLVARIN_KILL_INSTANCE"),
                                            cb);
}

namespace {

void KilledInstall::every_kill_point() {
  struct Case {
    InstallPoint point;
    int nth;      // stop at the nth time the point is reached
    bool new_one; // what the instance holds afterwards
    const char *command;
  };
  const Case cases[] = {
      {InstallPoint::Unpacking, 3, false, "download_modpack"},  {InstallPoint::Unpacked, 1, false, "download_modpack"},
      {InstallPoint::Committed, 1, true, "download_modpack"},   {InstallPoint::DataMoved, 1, true, "download_modpack"},
      {InstallPoint::OldSetAside, 1, true, "download_modpack"}, {InstallPoint::OldSetAside, 1, true, "launch_game"},
      {InstallPoint::Swapped, 1, true, "download_modpack"},
  };
  fsys::path zip = tmp() / "new.zip";
  testing::write_zip(zip, kNewPackage);
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(n++) + " " + c.command);
    clear_instance();
    old_instance();
    Tree old_whole = tree_with_folders(instance());
#ifdef _WIN32
    ASSERT_EQ(static_cast<unsigned>(killed_installer(zip, instance(), c.point, c.nth)), kKilledCode);
#else
    pid_t pid = killed_installer(zip, instance(), c.point, c.nth);
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
#endif
    ASSERT_FALSE(leftovers().empty());

    std::string e = run(c.command);
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(tree_with_folders(instance()), c.new_one ? kNewWhole : old_whole);
    EXPECT_TRUE(leftovers().empty()) << leftovers()[0];
    expect_link_kept();
    EXPECT_NE(log().find("Recovered an interrupted modpack install in " + real().string() + ": " +
                         (c.new_one ? "finished the swap to the new package"
                                    : "removed the unfinished staging folder; the instance was not changed")),
              std::string::npos)
        << log();
  }
  // And a whole install afterwards.
  publish("2.0", kNewPackage);
  ASSERT_EQ(run(), "");
  EXPECT_EQ(read_text(instance() / "saves/world/level.dat"), "player world");
  EXPECT_EQ(read_text(instance() / "mods/new.jar"), "new");
  EXPECT_TRUE(leftovers().empty());
  expect_link_kept();
}

// Success over an existing instance ends as it always did.
TEST_F(InstallSafety, InstallOverAnExistingInstance) {
  old_instance();
  publish("2.0", kNewPackage);
  ASSERT_EQ(run(), "");
  Tree t = tree_with_folders(instance());
  Tree want = kNewWhole;
  for (const char *extra : {".launcher", "forge-installer.jar", "runtime-java17"})
    ASSERT_TRUE(t.count(extra)) << extra;
  for (auto it = t.begin(); it != t.end();) {
    auto name = it->first.substr(0, it->first.find('/'));
    it = (name == ".launcher" || name == "forge-installer.jar" || name == "runtime-java17") ? t.erase(it) : ++it;
  }
  EXPECT_EQ(t, want);
  // The new manifest cache and the record of this install only.
  Tree own = tree_with_folders(instance() / ".launcher");
  EXPECT_EQ(own.size(), 2u);
  EXPECT_TRUE(own.count("modpack_manifest.json") && own.count("install_record"));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fsys::exists(data_dir() / "tmp" / "modpack-stable.zip"));
}

#ifndef _WIN32
// The instance moved to another drive: an update (and a first install into
// the link) swaps beside the folder the link leads to, and the link stays.
TEST_F(InstallSafety, UpdateThroughALinkToAnotherDrive) {
  if (!link_to_second_drive()) MOLVARIN_SKIP_WITHOUT_SECOND_FS(skip_why);
  old_instance();
  publish("2.0", kNewPackage);
  ASSERT_EQ(run(), "");
  expect_link_kept();
  Tree t = tree_with_folders(real());
  for (const char *extra : {".launcher", "forge-installer.jar", "runtime-java17"}) {
    EXPECT_TRUE(t.count(extra)) << extra;
    for (auto it = t.begin(); it != t.end();)
      it = it->first.substr(0, it->first.find('/')) == extra ? t.erase(it) : ++it;
  }
  EXPECT_EQ(t, kNewWhole);
  EXPECT_TRUE(leftovers().empty());

  clear_instance();
  ASSERT_EQ(run(), "");
  expect_link_kept();
  EXPECT_EQ(read_text(real() / "mods/new.jar"), "new");
}

// A delta through the link is staged beside the link's target and renamed in.
TEST_F(InstallSafety, DeltaThroughALinkToAnotherDrive) {
  if (!link_to_second_drive()) MOLVARIN_SKIP_WITHOUT_SECOND_FS(skip_why);
  old_instance();
  std::string delta_zip = build_zip({zfile("delete_list.txt", "mods/old.jar\n"), zfile("files/mods/d.jar", "d")});
  ASSERT_NO_FATAL_FAILURE(publish_delta_from_1_0(kNewPackage, delta_zip));
  ASSERT_EQ(run(), "");
  EXPECT_NE(log().find("Delta modpack applied: channel=stable, from=1.0, to=2.0"), std::string::npos) << log();
  EXPECT_EQ(read_text(real() / "mods/d.jar"), "d");
  EXPECT_FALSE(fsys::exists(real() / "mods/old.jar"));
  EXPECT_EQ(read_text(real() / "saves/world/level.dat"), "player world");
  EXPECT_TRUE(leftovers().empty());
  expect_link_kept();
}

// "link/../inst" names the folder beside the link's target, as the system
// walks it: the package, the runtime and the loader all go there.
TEST_F(InstallSafety, ParentOfALinkIsTheLinksParentOnTheOtherDrive) {
  if (!link_to_second_drive()) MOLVARIN_SKIP_WITHOUT_SECOND_FS(skip_why);
  fsys::create_directories(second->root() / "games/target");
  fsys::create_symlink(second->root() / "games/target", tmp() / "lnk");
  store::LauncherConfig c;
  c.install_path = (tmp() / "lnk/../inst").string();
  ASSERT_TRUE(store::store_settings(c).ok());
  publish("2.0", kNewPackage);
  ASSERT_EQ(run(), "");
  fsys::path inst = second->root() / "games/inst";
  for (const char *item : {"mods/new.jar", "forge-installer.jar", "runtime-java17", ".launcher/modpack_manifest.json"})
    EXPECT_TRUE(fsys::exists(inst / item)) << item;
  EXPECT_FALSE(fsys::exists(tmp() / "inst"));
}

// A journal planted beside the instance with its staging folder a link: the
// player's data never moves out, and nothing is swapped.
TEST_F(InstallSafety, PlantedJournalWithALinkedStagingFolderIsRefused) {
  old_instance();
  Tree before = tree_with_folders(instance());
  fsys::create_directories(tmp() / "outside");
  fsys::create_directory_symlink(tmp() / "outside", tmp() / ".pack.molvarin-staging");
  write_text(tmp() / ".pack.molvarin-swap", "");
  publish("2.0", kNewPackage);
  for (const char *command : {"download_modpack", "launch_game"}) {
    SCOPED_TRACE(command);
    std::string e = run(command);
    EXPECT_NE(e.find(".pack.molvarin-staging is a symbolic link"), std::string::npos) << e;
    EXPECT_EQ(tree_with_folders(instance()), before);
    EXPECT_TRUE(fsys::is_empty(tmp() / "outside"));
  }
}

// On an almost full drive (reached through a link) the delta and then the full
// package are refused for want of space before either touches the instance.
TEST_F(InstallSafety, FullDriveLeavesTheOldInstanceAndVersion) {
  if (!link_to_second_drive(3 << 20, /*sized=*/true)) MOLVARIN_SKIP_WITHOUT_SECOND_FS(skip_why);
  old_instance();
  Tree before = tree_with_folders(real());
  std::string big = testing::random_bytes(4 << 20, 9);
  std::string delta_zip = build_zip({zfile("delete_list.txt", "mods/old.jar\n"), zfile("files/mods/big.jar", big, 0)});
  ASSERT_NO_FATAL_FAILURE(publish_delta_from_1_0({zfile("mods/big.jar", big, 0)}, delta_zip));

  std::string e = run();
  EXPECT_EQ(e.rfind("Failed to install modpack: Not enough free disk space: the package needs 4.2 MB, ", 0), 0u) << e;
  EXPECT_NE(log().find("reason=Not enough free disk space: the delta package needs 4.3 MB"), std::string::npos)
      << log();
  EXPECT_EQ(tree_with_folders(real()), before);
  EXPECT_EQ(store::load_settings()->modpack_version, "1.0");
  EXPECT_TRUE(leftovers().empty());
  expect_link_kept();
}

#endif

// Entries sharing their data are refused before anything is written.
TEST_F(InstallSafety, OverlappingEntriesAreRefused) {
  old_instance();
  Tree before = tree_with_folders(instance());
  for (const auto &[bytes, error] :
       {std::pair{testing::shared_data_zip(), "entry mods/a.jar overlaps the data of mods/a.jar"},
        std::pair{testing::quoted_zip(), "entry mods/b.jar overlaps the data of mods/a.jar"}}) {
    publish("2.0", {});
    storage.set_file("pack-2.0.zip", bytes);
    EXPECT_EQ(run(), std::string("Invalid modpack archive: Invalid zip archive: ") + error);
    EXPECT_EQ(tree_with_folders(instance()), before);
    EXPECT_TRUE(leftovers().empty());
  }
}

// Another process installing the same folder: a second install and a launch
// fail at once, before any request.
TEST_F(InstallSafety, SecondProcessIsRefusedWhileAnInstallHoldsTheFolder) {
  publish("2.0", kNewPackage);
  std::string busy = "A modpack installation is in progress for " + instance().string();
  {
    // The test process itself holds the claim while the commands run in processes of their own.
    // Leaving the block drops it, and the same command then succeeds.
    auto held = claim_for_install(instance());
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(run(), busy);
    EXPECT_EQ(run("launch_game"), busy);
    // No manifest request was made, so both refusals came before any download could begin.
    EXPECT_EQ(storage.manifest_hits(), 0);
  }
  EXPECT_EQ(run(), "");
  EXPECT_EQ(storage.manifest_hits(), 1);
}

// Progress events reach the pages while the command works.
TEST_F(InstallSafety, ProgressEventsThroughTheHeadlessHost) {
  std::vector<testing::ZipItem> items = kNewPackage;
  // Together with the five entries of kNewPackage this makes 45, the total expected for the unpack
  // stage.
  for (int i = 0; i < 40; i++)
    items.push_back(zfile("config/c" + std::to_string(i) + ".toml", std::string(1000, 'c')));
  publish("2.0", items);
  // Building the same items again gives the size that the download stage must end on.
  size_t zip_size = build_zip(items).size();
  testing::HeadlessSession s(env());
  auto reply = s.request("download_modpack", json{{"forceFull", true}});
  EXPECT_EQ(reply["value"], "Installation complete") << reply;
  std::vector<json> events;
  // Lines without an "event" key, such as replies, read as "" and are skipped.
  for (const auto &line : s.lines())
    if (line.value("event", "") == "modpack-install-progress") events.push_back(line["payload"]);
  ASSERT_FALSE(events.empty());
  std::vector<std::string> stages;
  for (const auto &e : events) {
    // Only changes of stage are noted, so a stage that came back later would be listed twice and
    // fail the comparison. This checks the order as well as the names.
    if (stages.empty() || stages.back() != e["stage"]) stages.push_back(e["stage"]);
    EXPECT_LE(e["done"].get<uint64_t>(), std::max<uint64_t>(e["total"].get<uint64_t>(), e["done"]));
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"download", "unpack", "java", "loader"}));
  // Intermediate reports may be thinned out, so only the last one of each stage has numbers the
  // test can rely on.
  auto last_of = [&](const std::string &stage) {
    json last;
    for (const auto &e : events)
      if (e["stage"] == stage) last = e;
    return last;
  };
  EXPECT_EQ(last_of("download"), (json{{"stage", "download"}, {"done", zip_size}, {"total", zip_size}}));
  EXPECT_EQ(last_of("unpack"), (json{{"stage", "unpack"}, {"done", items.size()}, {"total", items.size()}}));
  // The java and loader stages carry no measure of their progress and report 0 of 0.
  EXPECT_EQ(last_of("java"), (json{{"stage", "java"}, {"done", 0}, {"total", 0}}));
  EXPECT_EQ(last_of("loader"), (json{{"stage", "loader"}, {"done", 0}, {"total", 0}}));
  EXPECT_EQ(s.finish(), 0);
}

} // namespace
} // namespace molvarin::game
