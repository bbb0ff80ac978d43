// launch_game in-process: the request is captured by a scripted sidecar that
// writes every line it reads to a file (on Windows the line-recorder
// program); memory comes from the test.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <thread>

#include "fake_storage.hpp"
#include "game/launch.hpp"
#include "modpack/manifest_cache.hpp"
#include "sidecar_link/sidecar.hpp"
#include "store/account.hpp"
#include "store/settings.hpp"
#include "support/process/process.hpp"
#include "testing/null_host.hpp"
#include "testing/process_run.hpp"
#include "testing/scripted_sidecar.hpp"
#include "testing/temp_env.hpp"

#ifndef _WIN32
// POSIX leaves the declaration of environ to the program. The live-lock test passes it to
// posix_spawn so that its child gets this process's environment.
extern char **environ;
#endif

namespace molvarin::game {
namespace {

namespace fsys = std::filesystem;
using testing::read_text;
using testing::write_text;

// 64 bits wide, so that 16 * kGiB, which is 2^34, does not overflow.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// Builds a setup in which launch_game succeeds with default settings; each test then changes one
// thing. LaunchEnv carries only the memory source and the sidecar manager, so a change to config
// reaches launch_game through the settings file and has no effect until save() is called.
class LaunchGame : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    java = tmp() / "jdk" / "bin" / testing::kJavaExe;
    testing::write_fake_java(java, testing::openjdk_version_line("17.0.9"));
    config.install_path = instance().string();
    config.java_path = java.string();
    save();
    // These three values come back in the request as access_token, name and uuid under auth.mclc.
    write_text(data_dir() / "config" / "auth.json", store::serialize_auth_config({"tok-123", "Steve", "uuid-1"}));
    // With default settings and no cached manifest the loader is Forge, and the request names this
    // file as forgeInstaller. A line of plain text is enough, as the launch only passes the path
    // on.
    write_text(instance() / "forge-installer.jar", "forge");

#ifdef _WIN32
    // Set before the sidecar starts, because a child process receives its environment when it is
    // created. The optional member keeps the variable in place after SetUp returns.
    lines_to.emplace("MOLVARIN_TEST_LINES_TO", requests_file().string());
    ASSERT_TRUE(sidecar_link::start_sidecar_at(manager, emit_to(host), MOLVARIN_LINE_RECORDER_EXE, {}).ok());
#else
    // IFS= and -r keep leading blanks and backslashes as they were sent, and printf adds the line
    // feed that read strips. The file is opened for appending once per line, so it does not exist
    // until the first request has arrived; MemoryModes relies on that.
    std::string script =
        "#!/bin/sh\nwhile IFS= read -r line; do printf '%s\\n' \"$line\" >> '" + requests_file().string() + "'; done\n";
    write_text(tmp() / "sidecar.sh", script);
    // The script is started directly by its path, so it needs the execute bit.
    fsys::permissions(tmp() / "sidecar.sh", fsys::perms::owner_all);
    ASSERT_TRUE(sidecar_link::start_sidecar_at(manager, emit_to(host), tmp() / "sidecar.sh", {}).ok());
#endif
  }

  void TearDown() override {
    // Only the live-lock test sets blocker. The check matters on POSIX: kill with -1, the default,
    // would signal every process this user may signal. After the kill, waitpid collects the child
    // so that no zombie is left behind.
    if (blocker > 0) {
#ifdef _WIN32
      platform::kill_process_forced(static_cast<uint32_t>(blocker));
#else
      ::kill(blocker, SIGKILL);
      ::waitpid(blocker, nullptr, 0);
#endif
    }
    TempAppData::TearDown();
  }

  fsys::path instance() const { return tmp() / "pack"; }
  fsys::path requests_file() const { return tmp() / "requests.txt"; }
  // A void function, because a failing ASSERT macro returns from it without a value.
  void save() { ASSERT_TRUE(store::store_settings(config).ok()); }
  std::string log() const { return read_text(data_dir() / "logs" / "launcher.log"); }
  // Looks through everything the test has logged so far, not just the last launch. The tag in
  // front and the line feed behind make the text match up to the end of its line, so a longer
  // message with the same beginning does not count.
  bool logged(const std::string &line) const { return log().find("[RUST] " + line + "\n") != std::string::npos; }

  // The lambda reads the memory member when launch_game asks for it, so a test may assign a new
  // amount just before the call and needs no save() for that.
  Status launch() {
    LaunchEnv env{[this] { return memory; }, &manager};
    return launch_game(env);
  }

  // The next request line the sidecar received.
  std::string last_request() {
    // The sidecar is another process and writes when it gets to run, hence the polling: 2000
    // rounds of 5 ms, at least ten seconds before giving up with an empty string.
    for (int i = 0; i < 2000; i++) {
      std::string text = read_text(requests_file());
      std::vector<std::string> lines;
      // Counts only lines closed by a line feed, so a request that is half written is left for the
      // next round.
      for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
        lines.push_back(text.substr(pos, nl - pos));
      // seen is the number of lines already accounted for. With seen at 1 and three lines in the
      // file, the third is returned and seen becomes 3; the second is skipped.
      if (lines.size() > seen) {
        seen = lines.size();
        return lines.back();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }
  // Launches and returns the request as JSON. A failed launch is recorded and gives a null value
  // at once, without waiting ten seconds for a line that will not come. EXPECT is used because
  // ASSERT cannot return from a function that has a result.
  json launched() {
    auto r = launch();
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return json();
    return json::parse(last_request());
  }
  // Sends the JSON through the real manifest parser before writing it, so the cache file has the
  // form the launcher itself would store. Call it before launch(), which picks loader and versions
  // from this cache.
  void cache(const json &m) {
    auto parsed = modpack::manifest_from_json(m);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_TRUE(modpack::write_manifest_cache(instance(), *parsed).ok());
  }

  // Declared before the manager: members are destroyed in reverse order, so the host that receives
  // the manager's events outlives it.
  testing::NullHost host;
  sidecar_link::SidecarManager manager;
  store::LauncherConfig config;
  fsys::path java;
  // Automatic mode takes half of this in the tests below: 16 GiB gives an xmx of 8192M.
  uint64_t memory = 16 * kGiB;
  int blocker = -1;
  std::optional<testing::ScopedEnv> lines_to;
  // How many lines of the requests file last_request() has already passed.
  size_t seen = 0;
};

// Compares the raw text rather than parsed JSON, so an extra, missing or reordered member fails
// the test. With default settings there is no window member.
TEST_F(LaunchGame, RequestHasExactlyTheseMembersInKeyOrder) {
  auto r = launch();
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string inst = instance().string(), forge = (instance() / "forge-installer.jar").string();
  // Paths go through the JSON writer so that Windows backslashes are escaped here just as they are
  // in the request.
  auto quoted = [](const std::string &text) { return json(text).dump(); };
  EXPECT_EQ(last_request(),
            R"({"auth":{"mclc":{"access_token":"tok-123","name":"Steve","user_properties":"{}","uuid":"uuid-1"}},)"
            R"("cmd":"launch","forgeInstaller":)" +
                quoted(forge) + R"(,"gameDir":)" + quoted(inst) + R"(,"javaPath":)" + quoted(java.string()) +
                R"(,"jvmArgs":"","loader":"forge","memory":{"max":"8192M","min":"2048M"},"version":"1.20.1"})");
  for (const char *line : {"Command: launch_game called", "Launch profile resolved: channel=stable, low_profile=false",
                           "Effective JVM Memory: mode=auto, xms=2048M, xmx=8192M",
                           "Sending launch command to sidecar...", "Launch command sent successfully"})
    EXPECT_TRUE(logged(line)) << line << "\n" << log();
  EXPECT_TRUE(logged("Forge Installer Path: " + forge));
  EXPECT_TRUE(
      logged("Auth file read. Length: " + std::to_string(fsys::file_size(data_dir() / "config" / "auth.json"))));
}

TEST_F(LaunchGame, MemoryModes) {
  // 3.5 GiB is 3584 MiB; half of it is 1792, below the minimum of 2048.
  memory = 7 * kGiB / 2;
  EXPECT_EQ(launch().error(), "Resolved Xmx is too small: 1792MiB. Minimum is 2048MiB.");
  // The refusal comes before anything is sent, so the recorder has had no line with which to
  // create its file.
  EXPECT_FALSE(fsys::exists(requests_file()));

  // The test still reports 3.5 GiB of memory, yet manual mode passes on the stored 4096M: that
  // setting is not cut down to what the machine has.
  config.enable_auto_memory = false;
  save();
  EXPECT_EQ(launched()["memory"], (json{{"max", "4096M"}, {"min", "2048M"}}));
  EXPECT_TRUE(logged("Effective JVM Memory: mode=manual, xms=2048M, xmx=4096M"));
}

TEST_F(LaunchGame, CustomJvmArgumentsLoseTheMemorySettings) {
  // Four options with uneven blanks between them. The two that set the heap size are taken out and
  // logged in their order, and the other two are joined with single blanks.
  config.jvm_args = "-Xmx8G    -XX:+UseG1GC  -XX:MaxRAMPercentage=70   -Dfoo=bar";
  save();
  EXPECT_EQ(launched()["jvmArgs"], "-XX:+UseG1GC -Dfoo=bar");
  EXPECT_TRUE(logged("Removed managed JVM memory args from custom args: -Xmx8G -XX:MaxRAMPercentage=70"));
}

TEST_F(LaunchGame, WindowFromResolutionOrFullScreen) {
  // Blanks around the text and the numbers are dropped and a capital X separates as well as a
  // small one. Both sizes are sent as strings.
  config.game_resolution = " 1920 X 1080 ";
  save();
  EXPECT_EQ(launched()["window"], (json{{"width", "1920"}, {"height", "1080"}}));
  // The JSON writer sorts its keys, so height is logged before width.
  EXPECT_TRUE(logged(R"(Resolved launch window payload: {"height":"1080","width":"1920"})"));

  // Two numbers with an x between them are not enough: 1920x1000 is refused just like the text
  // with a third part. The launch still succeeds and only the window member is left out.
  for (const char *bad : {"1920x1000", "1920x1080x1"}) {
    config.game_resolution = bad;
    save();
    EXPECT_FALSE(launched().contains("window")) << bad;
  }
  EXPECT_TRUE(logged("Invalid game_resolution detected. Falling back to launcher default window behavior."));

  // Full screen decides before the resolution is looked at, so the bad value does no harm and no
  // width or height is sent.
  config.game_resolution = "1920x1000";
  config.game_fullscreen = true;
  save();
  EXPECT_EQ(launched()["window"], (json{{"fullscreen", true}}));
}

TEST_F(LaunchGame, FabricNeedsItsVersionProfile) {
  cache({{"modpack_version", "1.0"},
         {"modpack_url", "http://127.0.0.1:9/p.zip"},
         {"minecraft_version", "1.20.1"},
         {"loader", "fabric"},
         {"loader_version", "0.15.11"}});
  // The profile's folder and file share one name, built from loader version first and game version
  // second.
  auto profile = instance() / "versions" / "fabric-loader-0.15.11-1.20.1" / "fabric-loader-0.15.11-1.20.1.json";
  EXPECT_EQ(launch().error(),
            "Loader version profile not found at " + profile.string() + ". Please run modpack update first.");
  // An empty object will do: the launch checks that the file is there, not what it says.
  write_text(profile, "{}");
  auto req = launched();
  EXPECT_EQ(req["versionCustom"], "fabric-loader-0.15.11-1.20.1");
  EXPECT_EQ(req["loader"], "fabric");
  // SetUp put a forge-installer.jar into the instance, so this shows that the loader, not the
  // presence of the file, decides about the member.
  EXPECT_FALSE(req.contains("forgeInstaller"));
  EXPECT_TRUE(logged("Custom loader version profile: fabric-loader-0.15.11-1.20.1"));
}

// Installed with the trimmed version, so the profile name is the trimmed one.
TEST_F(LaunchGame, FabricLoaderVersionWithBlanksNamesTheInstalledProfile) {
  // The loader name is also accepted with blanks and a capital letter.
  cache({{"modpack_version", "1.0"},
         {"modpack_url", "http://127.0.0.1:9/p.zip"},
         {"minecraft_version", " 1.20.1 "},
         {"loader", " Fabric "},
         {"loader_version", " 0.15.11 "}});
  write_text(instance() / "versions" / "fabric-loader-0.15.11-1.20.1" / "fabric-loader-0.15.11-1.20.1.json", "{}");
  auto req = launched();
  EXPECT_EQ(req["versionCustom"], "fabric-loader-0.15.11-1.20.1");
  EXPECT_EQ(req["version"], "1.20.1");
}

TEST_F(LaunchGame, EventChannelWithoutCacheDefaultsToFabric) {
  // Without a cached manifest the channel picks the loader. The stable channel falls back to
  // Forge, as the first test shows; this one falls back to Fabric, for which there is no default
  // loader version, so the launch stops.
  config.modpack_channel = "event";
  save();
  EXPECT_EQ(launch().error(), "Fabric loader version is not configured. Update the modpack first.");
}

TEST_F(LaunchGame, NotLoggedIn) {
  auto auth = data_dir() / "config" / "auth.json";
  // Takes away the file SetUp wrote. The caller gets the short message, while the path goes to the
  // log only.
  fsys::remove(auth);
  EXPECT_EQ(launch().error(), "Not logged in");
  EXPECT_TRUE(logged("Auth file not found at " + auth.string()));
}

TEST_F(LaunchGame, StaleLockIsClearedLiveLockRefuses) {
  auto lock = data_dir() / "game_pid.lock";
  // Reads as a valid process id but lies far above the highest id Linux gives out, so no process
  // can have it.
  write_text(lock, "2147483646");
  ASSERT_TRUE(launch().ok());
  // The lock is gone after a successful launch too: launch_game removes the stale one and does not
  // write its own.
  EXPECT_FALSE(fsys::exists(lock));
  EXPECT_TRUE(logged("Found stale lock file for PID 2147483646. Clearing."));

  // A live Java process named by the lock.
#ifdef _WIN32
  auto hung = tmp() / "blocker" / testing::kJavaExe;
  testing::write_hung_java(hung);
  platform::LaunchOptions opts;
  opts.out = opts.err = platform::StdStream::Null;
  auto started = platform::launch_process(hung, {}, opts);
  ASSERT_TRUE(started.ok()) << started.error();
  blocker = started->pid;
#else
  // The lock check goes by the process name, which Linux takes from the file that was executed. A
  // copy of sleep called java therefore counts as a Java process.
  fsys::copy_file("/bin/sleep", tmp() / "java");
  std::string exe = (tmp() / "java").string();
  // posix_spawn wants pointers to non-const characters but does not change the text. 600 seconds
  // outlast the test; TearDown ends the process earlier.
  char *argv[] = {exe.data(), const_cast<char *>("600"), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  // Stored right after the start, so TearDown kills the child even if a later check fails.
  blocker = child;
  // Waits up to about a second for /proc to show the new name. The kernel ends comm with a line
  // feed, so the comparison includes it.
  for (int i = 0; i < 200 && read_text("/proc/" + std::to_string(blocker) + "/comm") != "java\n"; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
  write_text(lock, std::to_string(blocker));
  EXPECT_EQ(launch().error(), "Game is already running (PID Locked)");
  // A refused launch leaves the lock alone, as it belongs to the game that is still running.
  EXPECT_TRUE(fsys::exists(lock));
}

TEST_F(LaunchGame, LowProfileUsesTheCacheWithoutNetwork) {
  testing::FakeStorage storage;
  testing::ScopedEnv url("MOLVARIN_STORAGE_URL", storage.base);
  json m{{"modpack_version", "1.0"},
         {"modpack_url", "http://127.0.0.1:9/p.zip"},
         {"launch_profiles", {{"low_profile", {{"disabled_mod_jars", {"heavy.jar"}}}}}}};
  cache(m);
  // The cache lists heavy.jar and the server's manifest lists other.jar, so the jar that
  // disappears tells which of the two was used.
  m["launch_profiles"]["low_profile"]["disabled_mod_jars"] = {"other.jar"};
  storage.set_manifest("manifest", m);
  write_text(instance() / "mods" / "heavy.jar", "heavy");
  write_text(instance() / "mods" / "other.jar", "other");
  config.enable_low_profile_mode = true;
  save();
  ASSERT_TRUE(launch().ok());
  // Counts requests for the manifest: with a cache in place the launch does not ask the server at
  // all.
  EXPECT_EQ(storage.manifest_hits(), 0);
  EXPECT_FALSE(fsys::exists(instance() / "mods" / "heavy.jar"));
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "other.jar"));
  EXPECT_TRUE(logged("Launch profile resolved: channel=stable, low_profile=true"));

  // Switched off: the next launch puts the jar back.
  config.enable_low_profile_mode = false;
  save();
  ASSERT_TRUE(launch().ok());
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "heavy.jar"));
}

TEST_F(LaunchGame, LowProfileWithoutCacheFetchesTheManifest) {
  config.enable_low_profile_mode = true;
  save();
  {
    // Nothing is expected to listen on port 1, so the connection fails at once. The braces end
    // this setting before the one for the fake storage begins.
    testing::ScopedEnv url("MOLVARIN_STORAGE_URL", "http://127.0.0.1:1");
    auto r = launch();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Launch manifest is unavailable and no cache is available: ")) << r.error();
    EXPECT_NE(log().find("Failed to fetch launch manifest. Falling back to cache. reason="), std::string::npos);
  }
  testing::FakeStorage storage;
  testing::ScopedEnv url("MOLVARIN_STORAGE_URL", storage.base);
  // The storage answers now but has been given no manifest. The failure moves from fetching to
  // parsing, and the message changes with it.
  EXPECT_TRUE(launch().error().starts_with("Invalid launch manifest and no cache is available: "));
  EXPECT_NE(log().find("Failed to parse launch manifest from network. Falling back to cache. reason="),
            std::string::npos);

  storage.set_manifest("manifest", {{"modpack_version", "2.0"},
                                    {"modpack_url", "http://127.0.0.1:9/p.zip"},
                                    {"launch_profiles", {{"low_profile", {{"disabled_mod_jars", json::array()}}}}}});
  ASSERT_TRUE(launch().ok());
  // The launch also stores the manifest it fetched. The result has two layers: ok() says the read
  // worked, has_value() says there was a cache to read.
  auto cached = modpack::read_manifest_cache(instance());
  ASSERT_TRUE(cached.ok() && cached->has_value());
  EXPECT_EQ((*cached)->modpack_version, "2.0");
}

TEST_F(LaunchGame, NoSidecarIsReported) {
  // A manager for which no sidecar was started. The rest of the setup is valid, so the launch gets
  // as far as sending.
  sidecar_link::SidecarManager none;
  LaunchEnv env{[] { return 16 * kGiB; }, &none};
  EXPECT_EQ(launch_game(env).error(), "Sidecar not running");
  EXPECT_TRUE(logged("Failed to send launch command: Sidecar not running"));
}

// Through the launcher itself: its registry, its sidecar start, a script as the sidecar.
TEST_F(LaunchGame, HeadlessLauncherHandsTheRequestToItsSidecar) {
  // 6144 differs from both the manual default of 4096 and the automatic 8192, so the value in the
  // request can only come from the saved settings.
  config.enable_auto_memory = false;
  config.memory_allocation = 6144;
  save();
#ifdef _WIN32
  auto exe = testing::install_launcher_with_sidecar(tmp() / "bin", MOLVARIN_LINE_RECORDER_EXE);
  testing::HeadlessSession session(
      {{"APPDATA", appdata().string()}, {"MOLVARIN_TEST_LINES_TO", (tmp() / "headless-requests.txt").string()}}, exe);
#else
  // Writes to a file of its own, apart from that of the sidecar SetUp started. APPDATA then points
  // the separate launcher process at the settings and login this fixture saved.
  std::string script = "#!/bin/sh\nwhile IFS= read -r line; do printf '%s\\n' \"$line\" >> '" +
                       (tmp() / "headless-requests.txt").string() + "'; done\n";
  auto exe = testing::install_launcher_copy(tmp() / "bin", &script);
  testing::HeadlessSession session({{"APPDATA", appdata().string()}}, exe);
#endif
  auto answer = session.request("launch_game");
  EXPECT_EQ(answer["value"], "Launch Initiated via Sidecar") << answer.dump();
  EXPECT_EQ(session.finish(), 0);
  // The sidecar reads on its own schedule; wait for its whole line.
  std::string text;
  // At most 2000 rounds of 5 ms. The closing line feed shows that the line is complete.
  for (int i = 0; i < 2000 && (text.empty() || text.back() != '\n'); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = read_text(tmp() / "headless-requests.txt");
  }
  // Parses the whole file as one value, so a second request in it would make the parse throw.
  auto sent = json::parse(text);
  EXPECT_EQ(sent["cmd"], "launch");
  EXPECT_EQ(sent["memory"], (json{{"max", "6144M"}, {"min", "2048M"}}));
  EXPECT_EQ(sent["gameDir"], instance().string());
}

} // namespace
} // namespace molvarin::game
