// launch, status and stop through the built sidecar against a loopback game host.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "game_fixture.hpp"
#include "support/process/process.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// Empty pieces are kept: "a::b" cut at ':' gives "a", "" and "b", and an empty string gives one
// empty piece. The result therefore holds at least one element, which lets a caller use back() on
// it.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // The condition both searches and stores the find, so the body sees the separator's place in at.
  // When no separator is left, start stands at the beginning of the last piece, which the line
  // after the loop adds.
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// Gives the argument that follows the first one equal to name. The bound i + 1 < size keeps the
// read of the next element inside the list, so a name in last place counts as absent. The text
// "<absent>" makes a failed comparison say what was missing instead of throwing.
std::string arg_after(const json &record, const std::string &name) {
  const auto &args = record["args"];
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == name) return args[i + 1];
  return "<absent>";
}

// The list with every path in it compared as slashes() does.
json slashed(const json &list) {
  json out = json::array();
  for (const auto &a : list)
    out.push_back(slashes(a.get<std::string>()));
  return out;
}

// The cut comes before slashes() and uses the system's own separator. On Windows that is ';', so
// the colon of a drive letter stays inside its path.
std::vector<std::string> class_path(const json &record) {
  auto cp = split(record["classpath"], kClassPathSeparator);
  for (auto &p : cp)
    p = slashes(p);
  return cp;
}

// Compares whole elements, not parts of them: "-Xmx512M" is not found inside a longer argument.
// The text is wrapped as json because the list's elements are json values.
bool has_arg(const json &list, const std::string &a) {
  return std::find(list.begin(), list.end(), json(a)) != list.end();
}

// The default given to value() is the opposite of what is asked, so a status without a "running"
// member matches neither call. With running true the default is false, and false == true fails.
// One message can thus match at most one of the two questions.
bool status_is(const json &m, bool running) {
  return is_type(m, "success") && m.value("cmd", "") == "status" && m.contains("data") &&
         m["data"].value("running", !running) == running;
}

// The size of the list stands for "not found". Tests use this both ways: equal to the size means
// that no such message came, and less than the size means that one did.
size_t index_of(const std::vector<json> &msgs, const std::string &type) {
  for (size_t i = 0; i < msgs.size(); i++)
    if (is_type(msgs[i], type)) return i;
  return msgs.size();
}

using SidecarLaunch = SidecarGameTest;

// Follows one game through its whole life on a single sidecar: idle, launch, running, stop, idle
// again. Live waits set the pace, and the order of messages is checked afterwards on the full
// list, so a step moved here also changes the expected status list below.
TEST_F(SidecarLaunch, VanillaStartsWithEveryValueOfTheRequest) {
  host.publish(host.vanilla("1.20.1"));
  SidecarDriver s(env());
  s.send({{"cmd", "status"}});
  // The idle answer has to be in before the launch is sent; it is the first false in the status
  // list checked at the end.
  ASSERT_TRUE(s.wait_for([](const json &m) { return status_is(m, false); }));
  s.send(launch_request(game_dir(), "1.20.1", {{"window", {{"width", "1280"}, {"height", "720"}}}}));
  auto pid = s.wait_type("game_pid");
  ASSERT_TRUE(pid) << json(s.messages()).dump();
  // The record comes from the started game itself, so the checks below see what reached the
  // process and not what the sidecar meant to pass.
  json rec = wait_launch_record(game_dir());
  ASSERT_FALSE(rec.is_null());

  const std::string dir = slashes(game_dir().string());
  EXPECT_EQ(arg_after(rec, "--username"), "Steve");
  EXPECT_EQ(arg_after(rec, "--uuid"), "0f0e0d0c");
  EXPECT_EQ(arg_after(rec, "--accessToken"), "tok-SECRET-42");
  EXPECT_EQ(slashes(arg_after(rec, "--gameDir")), dir);
  EXPECT_EQ(slashes(arg_after(rec, "--assetsDir")), dir + "/assets");
  EXPECT_EQ(arg_after(rec, "--assetIndex"), "1.20.1-assets");
  EXPECT_EQ(arg_after(rec, "--version"), "1.20.1");
  EXPECT_EQ(arg_after(rec, "--userType"), "msa");
  EXPECT_EQ(arg_after(rec, "--width"), "1280");
  EXPECT_EQ(arg_after(rec, "--height"), "720");
  // The request's window member holds a width and a height but no fullscreen, so neither of these
  // switches has a reason to be there.
  EXPECT_FALSE(has_arg(rec["args"], "--demo"));
  EXPECT_FALSE(has_arg(rec["args"], "--fullscreen"));
  EXPECT_EQ(slashes(rec["cwd"]), dir);
  EXPECT_EQ(slashes(rec["library_path"]), dir + "/versions/1.20.1/natives");
  for (const char *a : {"-Xmx512M", "-Xms256M", "-XX:+UseSerialGC", "-Dmolvarin.test=yes"})
    EXPECT_TRUE(has_arg(rec["jvm"], a)) << a << " in " << rec["jvm"].dump();
  // The path is glued to the option's name here, so the whole list goes through slashes() before
  // the search; comparing the raw argument would fail on Windows over backslashes.
  EXPECT_TRUE(has_arg(slashed(rec["jvm"]), "-Dlog4j.configurationFile=" + dir + "/assets/log_configs/client.xml"));
  // In the game's published version files these two options stand behind rules for macOS and for
  // 32-bit x86. Finding one here would mean that rules on JVM arguments were not applied.
  EXPECT_FALSE(has_arg(rec["jvm"], "-XstartOnFirstThread"));
  EXPECT_FALSE(has_arg(rec["jvm"], "-Xss1M"));

  // Rules applied, 1.19-style natives kept beside the plain jar, client jar last.
  std::vector<std::string> want = {dir + "/libraries/org/demo/core/1.0/core-1.0.jar",
                                   dir + "/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                                   dir + "/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-" + kGameOs + ".jar",
                                   dir + "/versions/1.20.1/1.20.1.jar"};
  // The whole vector is compared, so a wrong order or one extra jar fails as surely as a missing
  // one.
  EXPECT_EQ(class_path(rec), want);
  // Old-layout natives unpacked without META-INF; assets stored by hash.
  EXPECT_TRUE(stdfs::is_regular_file(game_dir() / "versions/1.20.1/natives" / kNativeFile));
  EXPECT_FALSE(stdfs::exists(game_dir() / "versions/1.20.1/natives/META-INF"));
  // The object's place is worked out from the asset's text: its SHA-1 is 40 hex digits, the first
  // two name the folder and all 40 name the file.
  std::string h = sha1_of("1.20.1 asset 3");
  EXPECT_TRUE(stdfs::is_regular_file(game_dir() / "assets/objects" / h.substr(0, 2) / h));
  EXPECT_TRUE(stdfs::is_regular_file(game_dir() / "versions/1.20.1/1.20.1.json"));

  s.send({{"cmd", "status"}});
  ASSERT_TRUE(s.wait_for([](const json &m) { return status_is(m, true); }));
  // Waits for a line of the game's error stream before the stop, while the game is still there to
  // write one.
  ASSERT_TRUE(s.wait_for([](const json &m) { return is_type(m, "game_log") && m.value("stream", "") == "stderr"; }));
  s.send({{"cmd", "stop"}});
  // A stop may wait out a grace period before the game is gone, so this wait states its own limit
  // of 30 seconds.
  auto exited = s.wait_type("game_exited", std::chrono::seconds(30));
  ASSERT_TRUE(exited);
  s.send({{"cmd", "status"}});
  s.send({{"cmd", "probe"}}); // answered after the status: marks its end
  // The error is the reply to "probe". As the status was sent before it, its reply is already
  // among the messages once this error is seen.
  ASSERT_TRUE(s.wait_type("error"));
  EXPECT_EQ(s.finish(), 0);

  auto msgs = s.messages();
  // Each message adds at most one entry, since status_is() cannot match both ways. The three
  // entries stand for before the launch, during the game and after its exit.
  std::vector<bool> statuses;
  for (const auto &m : msgs)
    if (status_is(m, true) || status_is(m, false)) statuses.push_back(status_is(m, true));
  EXPECT_EQ(statuses, (std::vector<bool>{false, true, false}));
  // Order: every progress before game_pid, then success, then the exit.
  size_t pid_at = index_of(msgs, "game_pid");
  // With no game_pid at all, pid_at equals the size and this loop checks nothing; the EXPECT_LT
  // after it catches that case.
  for (size_t i = pid_at; i < msgs.size(); i++)
    EXPECT_FALSE(is_type(msgs[i], "progress")) << msgs[i].dump();
  EXPECT_LT(pid_at, msgs.size());
  // Overwritten by each progress message, so it ends as the last one. Current equal to total there
  // shows that the count ran to its end.
  json last_progress;
  for (const auto &m : msgs)
    if (is_type(m, "progress")) last_progress = m;
  // 5 assets + index, 4 libraries, old natives, client jar, logging configuration.
  EXPECT_EQ(last_progress["data"], json::parse(R"({"current":12,"total":12})"));
  EXPECT_EQ((*pid)["pid"].get<int>() > 0, true);

  // The token never leaves in a message or the log.
  for (const auto &m : msgs)
    EXPECT_EQ(m.dump().find("tok-SECRET-42"), std::string::npos) << m.dump();
  std::string log = read_text(data_dir() / "logs" / "sidecar.log");
  EXPECT_EQ(log.find("tok-SECRET-42"), std::string::npos);
  // Finding the redacted form proves that the command line was logged. Without this the search for
  // the token above would also pass on an empty log.
  EXPECT_NE(log.find("--accessToken [redacted]"), std::string::npos);
  EXPECT_EQ(s.stderr_text(), "");
}

// The first launch fills the game directory and the second has to live from it alone. Each launch
// has its own sidecar process, so nothing kept in memory can help the second one.
TEST_F(SidecarLaunch, WarmStartNeedsNoHostAndFullscreenWins) {
  host.publish(host.vanilla("1.20.1"));
  {
    SidecarDriver s(env());
    s.send(launch_request(game_dir(), "1.20.1"));
    ASSERT_TRUE(s.wait_type("game_pid"));
    s.send({{"cmd", "stop"}});
    ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
    s.finish();
  }
  // From here on a request to the host cannot succeed, so a game_pid below can only come from
  // files already on disk.
  host.server.stop();
  // The first game's record would satisfy wait_launch_record() at once and the checks would then
  // read the old arguments.
  stdfs::remove(game_dir() / "fake-game-launch.json");
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1", {{"window", {{"fullscreen", true}}}}));
  ASSERT_TRUE(s.wait_type("game_pid")) << json(s.messages()).dump();
  json rec = wait_launch_record(game_dir());
  EXPECT_TRUE(has_arg(rec["args"], "--fullscreen"));
  EXPECT_FALSE(has_arg(rec["args"], "--width"));
  s.send({{"cmd", "stop"}});
  ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
}

// No stop is sent: the game ends by itself with the number written into this file, and the same
// number must come back in game_exited.
TEST_F(SidecarLaunch, GameExitReportsItsCode) {
  host.publish(host.vanilla("1.20.1"));
  write_text(game_dir() / "fake-game-exit-code", "3");
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto exited = s.wait_type("game_exited");
  ASSERT_TRUE(exited) << json(s.messages()).dump();
  EXPECT_EQ((*exited)["code"], 3);
  // Starting the game is what the launch command answers for, so it reports success even though
  // the game then ends with code 3.
  EXPECT_TRUE(s.wait_for([](const json &m) { return is_type(m, "success") && m.value("cmd", "") == "launch"; }));
}

#ifdef _WIN32
// The input ends while a game runs: the sidecar leaves at once, and the game
// runs on (a stop on Windows ends the game's job at once: it has no grace).
TEST_F(SidecarLaunch, EndOfInputLeavesTheRunningGameRunning) {
  host.publish(host.vanilla("1.20.1"));
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto started = s.wait_type("game_pid");
  ASSERT_TRUE(started) << json(s.messages()).dump();
  // Kept as a number because the sidecar is gone by the time the game is looked up; the process
  // list is the only way left to find it.
  uint32_t game = (*started)["pid"].get<uint32_t>();
  (void)wait_launch_record(game_dir());
  EXPECT_EQ(s.finish(), 0);
  // Takes a fresh process list on each call, which is why it can serve both before and after the
  // kill.
  auto running = [game] {
    for (const auto &p : platform::process_snapshot())
      if (p.pid == game) return true;
    return false;
  };
  EXPECT_TRUE(running()) << "the game went with the sidecar";
  // A zero wait looks only at what has already arrived. The sidecar has ended by now, so nothing
  // more can come.
  EXPECT_FALSE(s.wait_type("game_exited", std::chrono::milliseconds(0)));
  // The game outlives the sidecar by design, so the test has to end it or it would stay behind
  // after the run.
  platform::kill_process_forced(game);
  EXPECT_FALSE(running());
}
#else
// The input ends while a game runs and a stop waits out its grace: the
// sidecar joins its threads and leaves at once, and the game runs on.
TEST_F(SidecarLaunch, EndOfInputLeavesTheRunningGameRunning) {
  host.publish(host.vanilla("1.20.1"));
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto started = s.wait_type("game_pid");
  ASSERT_TRUE(started) << json(s.messages()).dump();
  pid_t game = (*started)["pid"].get<pid_t>();
  (void)wait_launch_record(game_dir());
  ::kill(game, SIGSTOP); // deaf to the stop below, so its grace is still running
  // The order matters: the game is frozen first, so it cannot act on a polite request to end, and
  // the sidecar is still busy with this stop when its input closes.
  s.send({{"cmd", "stop"}});
  EXPECT_EQ(s.finish(), 0);
  // Signal 0 delivers nothing; kill() only reports whether the process can be found.
  EXPECT_EQ(::kill(game, 0), 0) << "the game went with the sidecar";
  EXPECT_FALSE(s.wait_type("game_exited", std::chrono::milliseconds(0)));
  ::kill(game, SIGKILL);
  ::kill(game, SIGCONT);
}
#endif

TEST_F(SidecarLaunch, DamagedDownloadIsRetriedThenAccepted) {
  host.publish(host.vanilla("1.20.1"));
  const std::string core = "/libraries/org/demo/core/1.0/core-1.0.jar";
  host.corrupt_next(core, 1);
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  ASSERT_TRUE(s.wait_type("game_pid")) << json(s.messages()).dump();
  // One damaged reply and one good one make two requests. A count of 1 would mean that the damage
  // went unnoticed.
  EXPECT_EQ(host.requests(core), 2);
  s.send({{"cmd", "stop"}});
  ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
}

TEST_F(SidecarLaunch, DamagedEveryTimeFailsNamingTheFile) {
  host.publish(host.vanilla("1.20.1"));
  const std::string core = "/libraries/org/demo/core/1.0/core-1.0.jar";
  // Far more than the sidecar's four tries, so not one of them gets good bytes.
  host.corrupt_next(core, 100);
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto e = s.wait_type("error");
  ASSERT_TRUE(e);
  std::string text = (*e)["message"];
  EXPECT_NE(text.find("org/demo/core/1.0/core-1.0.jar"), std::string::npos) << text;
  EXPECT_NE(text.find("SHA-1"), std::string::npos) << text;
  EXPECT_EQ(host.requests(core), 4); // the first try and three more
  // Damaged bytes must not stay under the library's final name, where a later start would look for
  // the jar.
  EXPECT_FALSE(stdfs::exists(game_dir() / "libraries/org/demo/core/1.0/core-1.0.jar"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(index_of(s.messages(), "game_pid"), s.messages().size());
}

#ifndef _WIN32
// A small disk of its own needs a mount namespace (Linux only).
// A full disk while the game's files are fetched: the error says why the file
// could not be written, and no game starts.
TEST_F(SidecarLaunch, FullDiskDuringPlayNamesTheFullDisk) {
  // Kept in a variable because the same text is needed twice: published on the host and written to
  // the small disk by hand.
  json version = host.vanilla("1.20.1");
  host.publish(version);
  // The folder has to exist before something can be mounted on it. The mounts are made private
  // after unshare() so that the new disk does not spread to the rest of the system.
  stdfs::create_directories(game_dir());
  // A small disk of our own for the game folder, in a mount namespace of this thread.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", game_dir().c_str(), "tmpfs", 0, "size=1m") != 0) {
    // CI runs as root: there the disk is always had, and its absence is a fault.
    if (std::getenv("CI")) FAIL() << "CI cannot mount a small disk (needs CAP_SYS_ADMIN)";
    GTEST_SKIP() << "cannot mount a small disk here (needs CAP_SYS_ADMIN)";
  }
  // The destructor also runs when an ASSERT leaves the test early. It is declared before the
  // driver and so destroyed after it; MNT_DETACH lets the unmount go through even if something
  // still uses the disk.
  struct Unmount {
    stdfs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{game_dir()};
  // The version file is there already; then the disk is filled to the last byte.
  write_text(game_dir() / "versions" / "1.20.1" / "1.20.1.json", version.dump());
  // O_CLOEXEC keeps this descriptor from being handed on to the sidecar.
  int fd = ::open((game_dir() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'x');
  // A short write is still above zero and keeps the loop going; only a refused one ends it. errno
  // is read straight after, before another call can change it.
  while (::write(fd, block.data(), block.size()) > 0) {}
  EXPECT_EQ(errno, ENOSPC);
  // Halves the size from 512 down to 1 and writes each until it is refused. When the one-byte
  // write fails too, not a single byte is free.
  for (size_t n = 512; n > 0; n /= 2) // what is left of the last page
    while (::write(fd, block.data(), n) > 0) {}
  ::close(fd);

  // A child process gets the mount namespace of the thread that starts it, so the driver is made
  // here, on the thread that did the mount.
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto e = s.wait_type("error");
  ASSERT_TRUE(e);
  std::string text = (*e)["message"];
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(index_of(s.messages(), "game_pid"), s.messages().size());
}
#endif

TEST_F(SidecarLaunch, MissingLibraryStopsTheLaunch) {
  json v = host.vanilla("1.20.1");
  // The entry is well formed, with a digest of the right length, but nothing is put on the host
  // under its path. The only thing wrong is the missing file.
  v["libraries"].push_back({{"name", "org.demo:gone:1.0"},
                            {"downloads",
                             {{"artifact",
                               {{"path", "org/demo/gone/1.0/gone-1.0.jar"},
                                {"url", host.url("/libraries/org/demo/gone/1.0/gone-1.0.jar")},
                                {"sha1", std::string(40, 'a')},
                                {"size", 10}}}}}});
  host.publish(v);
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto e = s.wait_type("error");
  ASSERT_TRUE(e);
  EXPECT_NE((*e)["message"].get<std::string>().find("404 Not Found"), std::string::npos) << e->dump();
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(index_of(s.messages(), "game_pid"), s.messages().size());
  EXPECT_FALSE(stdfs::exists(game_dir() / "fake-game-launch.json"));
}

TEST_F(SidecarLaunch, PathsLeavingTheGameDirectoryAreRefused) {
  // Each case takes a good version and spoils one place in it, so a refusal can only be due to
  // that place.
  struct Case {
    const char *what;
    std::function<void(json &)> spoil;
  };
  std::vector<Case> cases = {
      {"library path with ..",
       [](json &v) { v["libraries"][0]["downloads"]["artifact"]["path"] = "../../escape.jar"; }},
      {"absolute library path",
       [](json &v) { v["libraries"][0]["downloads"]["artifact"]["path"] = "/tmp/escape.jar"; }},
      {"asset index id", [](json &v) { v["assetIndex"]["id"] = "../../escape"; }},
      {"library name",
       [](json &v) {
         // Without downloads the path has to be built from the name. In the Maven layout this one
         // gives org/demo/../1.0/..-1.0.jar, which holds a step upwards.
         v["libraries"][0].erase("downloads");
         v["libraries"][0]["name"] = "org.demo:..:1.0";
       }},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    // The cases share one game directory, so each gets its own id, esc0 to esc3, and cannot start
    // from a version file left by the case before.
    std::string id = "esc" + std::to_string(i);
    json v = host.vanilla(id);
    cases[i].spoil(v);
    host.publish(v);
    SidecarDriver s(env());
    s.send(launch_request(game_dir(), id));
    auto e = s.wait_type("error");
    ASSERT_TRUE(e);
    EXPECT_NE((*e)["message"].get<std::string>().find("outside the game directory"), std::string::npos) << e->dump();
    EXPECT_EQ(s.finish(), 0);
    EXPECT_EQ(index_of(s.messages(), "game_pid"), s.messages().size());
  }
  // This is where the first case would land: from "game dir/libraries", two steps up lead to
  // tmp().
  EXPECT_FALSE(stdfs::exists(tmp() / "escape.jar"));
  EXPECT_FALSE(stdfs::exists("/tmp/escape.jar"));
}

TEST_F(SidecarLaunch, LegacyArgumentsKeepAPathWithSpacesWhole) {
  json v = host.vanilla("1.7.10");
  // With the structured arguments gone, the single minecraftArguments string is the only source of
  // game arguments.
  v.erase("arguments");
  // The game directory is named "game dir", with a space. The string must be cut into words before
  // the placeholders are filled in; the other way round, the path would fall into two arguments.
  v["minecraftArguments"] = "--username ${auth_player_name} --session ${auth_session} --gameDir ${game_directory} "
                            "--assetsDir ${game_assets} --userProperties ${user_properties} --uuid ${auth_uuid}";
  host.publish(v);
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.7.10", {{"window", {{"width", "854"}, {"height", "480"}}}}));
  ASSERT_TRUE(s.wait_type("game_pid")) << json(s.messages()).dump();
  json rec = wait_launch_record(game_dir());
  const std::string dir = slashes(game_dir().string());
  EXPECT_EQ(slashes(arg_after(rec, "--gameDir")), dir);
  EXPECT_EQ(arg_after(rec, "--session"), "token:tok-SECRET-42:0f0e0d0c");
  EXPECT_EQ(arg_after(rec, "--userProperties"), "{}");
  // The template has no --width, so the value can only have been added from the request's window.
  EXPECT_EQ(arg_after(rec, "--width"), "854");
  EXPECT_EQ(slashes(rec["library_path"]), dir + "/versions/1.7.10/natives");
  EXPECT_EQ(class_path(rec).back(), dir + "/versions/1.7.10/1.7.10.jar");
  s.send({{"cmd", "stop"}});
  ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
  std::string log = read_text(data_dir() / "logs" / "sidecar.log");
  EXPECT_EQ(log.find("tok-SECRET-42"), std::string::npos);
}

TEST_F(SidecarLaunch, TooOldJavaFailsBeforeAnyDownload) {
  json v = host.vanilla("1.20.1");
  // Set before publish(), so the served text and its listed digest both carry the changed number.
  v["javaVersion"]["majorVersion"] = 99;
  host.publish(v);
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto e = s.wait_type("error");
  ASSERT_TRUE(e);
  EXPECT_NE((*e)["message"].get<std::string>().find("needs Java 99 or newer"), std::string::npos) << e->dump();
  // The core library is asked for in a normal launch, so a count of 0 shows that the Java check
  // came before the library downloads.
  EXPECT_EQ(host.requests("/libraries/org/demo/core/1.0/core-1.0.jar"), 0);
}

TEST_F(SidecarLaunch, VersionListWithAWrongDigestIsRefused) {
  json v = host.vanilla("1.20.1");
  host.publish(v);
  v["mainClass"] = "evil.Main"; // served text no longer matches the listed SHA-1
  std::string text = v.dump();
  json manifest = json::parse(R"({"versions":[]})");
  // The entry points at the changed text but lists the digest of other bytes, so the two cannot
  // agree.
  manifest["versions"].push_back(
      {{"id", "1.20.1"}, {"url", host.url("/meta/tampered.json")}, {"sha1", sha1_of("something else")}});
  host.put("/meta/tampered.json", text);
  // Put under the version list's own path, so this list takes the place of the one that publish()
  // made.
  host.put("/meta/mc/game/version_manifest_v2.json", manifest.dump());
  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1"));
  auto e = s.wait_type("error");
  ASSERT_TRUE(e);
  EXPECT_NE((*e)["message"].get<std::string>().find("SHA-1"), std::string::npos) << e->dump();
  // The refused text must not be stored, or the next start would find it on disk as the version
  // file.
  EXPECT_FALSE(stdfs::exists(game_dir() / "versions/1.20.1/1.20.1.json"));
}

} // namespace
} // namespace molvarin::testing
