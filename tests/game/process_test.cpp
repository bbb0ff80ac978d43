// Game process tracking with real processes. Every run that looks at the
// process table happens in a PID namespace of its own (unshare), so a Java
// program of someone else on this machine is never seen, let alone killed.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <sstream>

#include "game/process.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
namespace {

using platform::ProcessInfo;
using testing::read_text;

// Feeds made-up process tables to find_game_process. A match needs a Java name and a game word in
// the arguments, plus a tie to this launcher: either --gameDir names one of its instance folders,
// or the parent process is its own sidecar.
TEST(FindGameProcess, NeedsAJavaNameAGameArgumentAndOneOfOurInstances) {
  // Absolute folders: on Windows they start with a drive.
#ifdef _WIN32
  const std::string root = "C:";
#else
  // Empty on Linux, where the folders below already start at the root.
  const std::string root;
#endif
  // One folder per channel. The rows for pack-old and pack-beta show that whole paths are
  // compared, not beginnings.
  const std::vector<std::filesystem::path> ours = {root + "/games/pack", root + "/games/pack-beta",
                                                   root + "/games/pack-event"};
  using Args = std::vector<std::string>;
  // Adds a --gameDir that names our folder, so that in the rows using it only the name or the game
  // word decides the outcome. The argument list is taken by value and can be extended freely.
  auto game = [&](Args head) {
    head.insert(head.end(), {"--gameDir", root + "/games/pack"});
    return head;
  };
  // Each process is given as id, name, arguments and, where it matters, the id of its parent. An
  // empty found means that no process may be picked.
  const struct {
    const char *name;
    std::vector<ProcessInfo> snapshot;
    std::optional<uint32_t> found;
  } cases[] = {
      {"fabric knot client under javaw.exe",
       {{10, "javaw.exe", game({"javaw.exe", "-cp", "x.jar", "net.fabricmc.loader.impl.launch.knot.KnotClient"})}},
       10u},
      {"capital MINECRAFT only is not an argument match",
       {{11, "java.exe", game({"java.exe", "MINECRAFT"})}},
       std::nullopt},
      {"JAVA.EXE passes the name test",
       {{12, "JAVA.EXE", {"JAVA.EXE", "--gameDir", root + "/games/pack", "minecraft"}}},
       12u},
      {"forge argument", {{13, "java", game({"java", "cpw.mods.bootstraplauncher", "forgeclient"})}}, 13u},
      {"not a Java program", {{14, "node", game({"node", "minecraft"})}}, std::nullopt},
      {"Java without a game argument", {{15, "java", game({"java", "-jar", "server.jar"})}}, std::nullopt},
      {"arguments are joined with spaces", {{16, "java", game({"java", "mine", "craft"})}}, std::nullopt},
      {"first in snapshot order",
       {{20, "bash", {"bash"}}, {21, "java", game({"java", "fabric"})}, {22, "java", game({"java", "forge"})}},
       21u},
      // Other programs' Java: never ours, however game-like their command line.
      {"a player's own Forge server",
       {{30, "java", {"java", "-Dserver.name=my-forge-server", "-cp", root + "/srv/forge", "Sleep"}}},
       std::nullopt},
      {"another launcher's game",
       {{31, "java", {"java", "net.minecraft.client.main.Main", "--gameDir", root + "/home/p/.minecraft"}}},
       std::nullopt},
      {"a folder that only starts like ours",
       {{32, "java", {"java", "minecraft", "--gameDir", root + "/games/pack-old"}}},
       std::nullopt},
      {"a relative folder", {{33, "java", {"java", "minecraft", "--gameDir", "games/pack"}}}, std::nullopt},
      {"our folder as some other option's value",
       {{34, "java", {"java", "minecraft", "--assetsDir", root + "/games/pack"}}},
       std::nullopt},
      {"our folder as the last argument, no value after --gameDir",
       {{35, "java", {"java", "minecraft", root + "/games/pack", "--gameDir"}}},
       std::nullopt},
      {"the beta instance, written with a trailing slash and a dot",
       {{36, "java", {"java", "forge", "--gameDir", root + "/games/./pack-beta/"}}},
       36u},
      {"the event instance after an equals sign",
       {{37, "java", {"java", "fabric", "--gameDir=" + root + "/games/pack-event"}}},
       37u},
      {"a game started by our sidecar, whatever its folder",
       {{40, "launcher-sidecar", {"/opt/molvarin/launcher-sidecar"}},
        {41, "java", {"java", "minecraft", "--gameDir", root + "/elsewhere"}, 40}},
       41u},
      {"a game started by another copy's sidecar, in that copy's folder",
       {{38, "launcher-sidecar", {"/opt/molvarin/launcher-sidecar"}},
        {39, "java", {"java", "minecraft", "--gameDir", root + "/home/q/other-data/instances/main"}, 38}},
       std::nullopt},
      {"a Java child of another program",
       {{42, "other-launcher", {"other-launcher"}}, {43, "java", {"java", "minecraft", "--gameDir", root + "/x"}, 42}},
       std::nullopt},
      {"the sidecar's Java that is not a game",
       {{44, "launcher-sidecar", {}}, {45, "java", {"java", "-version"}, 44}},
       std::nullopt},
  };
  // The id of the sidecar in the row where the folder does not count. Process 39 is a child of 38,
  // which has the same name, so the match goes by id and not by name.
  const uint32_t our_sidecar = 40;
  for (const auto &c : cases)
    EXPECT_EQ(find_game_process(c.snapshot, ours, our_sidecar), c.found) << c.name;
  // Without an install path nothing is ours but the sidecar's children.
  EXPECT_EQ(find_game_process({{50, "java", game({"java", "minecraft"})}}, {}, our_sidecar), std::nullopt);
  // Without a sidecar of our own (a one-shot invoke) no child of one is ours.
  EXPECT_EQ(
      find_game_process({{40, "launcher-sidecar", {}}, {51, "java", {"java", "minecraft"}, 40}}, ours, std::nullopt),
      std::nullopt);
}

TEST(IsJavaName, IgnoresAsciiCase) {
  // The last name shows that java may stand anywhere in the name, in any mix of cases.
  for (const char *yes : {"java", "javaw.exe", "JAVA.EXE", "OpenJava"})
    EXPECT_TRUE(is_java_name(yes)) << yes;
  for (const char *no : {"sleep", "jav", "j-ava", ""})
    EXPECT_FALSE(is_java_name(no)) << no;
}

TEST(IsLiveGamePid, OnlyAJavaProcessKeepsTheLockLive) {
  // The lock holds no more than a number, and systems give ids out again. The name behind the id
  // therefore has to be checked as well.
  const std::vector<ProcessInfo> snapshot = {{7, "java", {"java"}}, {8, "sleep", {"sleep", "600"}}};
  EXPECT_TRUE(is_live_game_pid(snapshot, 7));
  EXPECT_FALSE(is_live_game_pid(snapshot, 8)); // the id went to another program
  EXPECT_FALSE(is_live_game_pid(snapshot, 9)); // no such process
}

TEST(SystemMemory, AnswersTheMachinesTotal) {
  auto r = testing::invoke("get_system_memory");
  ASSERT_EQ(r.exit_code, 0) << r.err;
#ifdef _WIN32
  // The system's own figure (Wine's is whole pages below /proc/meminfo's).
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in before the call.
  status.dwLength = sizeof status;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
  ASSERT_GT(status.ullTotalPhys, 0u);
  EXPECT_EQ(json::parse(r.out), json(static_cast<uint64_t>(status.ullTotalPhys)));
#else
  std::istringstream meminfo(read_text("/proc/meminfo"));
  uint64_t total_kib = 0;
  // Reads the file word by word; the word after MemTotal: is the amount. If the key is not found,
  // the total stays 0 and the assertion below stops the test.
  for (std::string key; meminfo >> key;) {
    if (key == "MemTotal:") {
      meminfo >> total_kib;
      break;
    }
  }
  ASSERT_GT(total_kib, 0u);
  // /proc/meminfo counts in units of 1024 bytes although it writes kB, and the command answers in
  // bytes.
  EXPECT_EQ(json::parse(r.out), json(total_kib * 1024));
#endif
}

#ifndef _WIN32
// Linux only: PID namespaces (unshare) and shell scripts that start programs
// named java; the Windows process table is read through Toolhelp instead.

// Shell functions the cases use: start a program and wait until it has become
// itself, ask the launcher, show the lock, and tell whether a process survived.
const char *kPrelude = R"SH(
LOCK="$APPDATA/MolvarinLauncher/game_pid.lock"
mkdir -p "$APPDATA/MolvarinLauncher"
start() {
  "$@" &
  pid=$!
  until [ -n "$(cat /proc/$pid/comm 2>/dev/null)" ] && [ "$(cat /proc/$pid/comm)" != sh ]; do :; done
  echo "pid=$pid"
}
status() { "$LAUNCHER" invoke check_game_status_native; }
config() { "$LAUNCHER" invoke save_config "{\"config\":\"{\\\"install_path\\\":\\\"$1\\\"}\"}" >/dev/null; }
stop() { "$LAUNCHER" invoke stop_game; }
lock() { if [ -f "$LOCK" ]; then echo "lock=$(cat "$LOCK")"; else echo "lock=none"; fi; }
fate() {
  s=$(cut -d')' -f2 /proc/$pid/stat 2>/dev/null | cut -c2)
  if [ -n "$s" ] && [ "$s" != Z ]; then echo running; else wait $pid; echo "exit=$?"; fi
}
)SH";

// Runs shell scripts with the real launcher inside a PID namespace, where programs copied under
// the name java play the game.
class GameProcess : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    // A trial run, since many containers forbid new namespaces. -p asks for a PID namespace, -f
    // forks so that the command is inside it, and --mount-proc mounts a /proc that shows only its
    // processes. Skipping in SetUp keeps the test body from running.
    if (testing::run_process("/usr/bin/unshare", {"-pf", "--mount-proc", "/bin/true"}).exit_code != 0)
      GTEST_SKIP() << "PID namespaces (unshare -pf) are not available here";
    // A small program that is called java: a copy of the shell.
    std::filesystem::copy_file("/bin/sh", tmp() / "java");
  }
};

// Replaces every occurrence from left to right. The search goes on behind the inserted text, so a
// replacement that contains the pattern is not replaced again. from must not be empty, as an empty
// pattern is found at every position.
std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

TEST_F(GameProcess, LockAndHeuristicCases) {
  // The loop keeps the shell itself alive; with a single sleep it might replace itself by that
  // program and lose the name java. The word game becomes $0, so whatever a case appends shows up
  // in the process's arguments without affecting the loop.
  const std::string loop = "\"$JAVA\" -c 'while :; do sleep 1; done' game";
  // expected is the script's entire standard output in order, while log_lines need only occur
  // somewhere in the log. exit=137 is the shell's code for a process ended by SIGKILL: 128 + 9.
  // running means that the process outlived stop_game.
  const struct {
    const char *name;
    std::string script;
    std::string expected; // {PID}: the id the script started
    std::vector<std::string> log_lines;
  } cases[] = {
      {"heuristic finds our instance's Java with KnotClient and stop_game kills it",
       "config /games/pack\nstart " + loop +
           " net.fabricmc.loader.impl.launch.knot.KnotClient --gameDir /games/pack\nstatus\nlock\nstop\nfate\nlock\n",
       "pid={PID}\n{\"running\":true,\"pid\":{PID}}\nlock=none\n\"Stop command sent (and native check "
       "triggered)\"\nexit=137\nlock=none\n",
       {"Command: stop_game called manually",
        "Sidecar stop command failed (might be disconnected): Sidecar not running",
        "Found native game process by heuristic (PID: {PID}). Killing..."}},
      {"a player's own Forge server is neither reported nor killed",
       "config /games/pack\nstart " + loop +
           " -Dserver.name=my-forge-server -cp /srv/forge Sleep\nstatus\nstop\nfate\n",
       "pid={PID}\n{\"running\":false,\"pid\":null}\n\"Stop command sent (and native check triggered)\"\nrunning\n",
       {}},
      {"a game of another folder is neither reported nor killed",
       "config /games/pack\nstart " + loop + " minecraft --gameDir /home/p/.minecraft\nstatus\nstop\nfate\n",
       "pid={PID}\n{\"running\":false,\"pid\":null}\n\"Stop command sent (and native check triggered)\"\nrunning\n",
       {}},
      {"live lock: reported running, file kept, then killed and cleared",
       "start " + loop + "\nprintf %s $pid > \"$LOCK\"\nstatus\nlock\nstop\nfate\nlock\nstatus\n",
       "pid={PID}\n{\"running\":true,\"pid\":{PID}}\nlock={PID}\n\"Stop command sent (and native check "
       "triggered)\"\nexit=137\nlock=none\n{\"running\":false,\"pid\":null}\n",
       {"Killing locked process (PID: {PID})..."}},
      {"stale lock is cleared",
       "printf 99999 > \"$LOCK\"\nstatus\nlock\n",
       "{\"running\":false,\"pid\":null}\nlock=none\n",
       {}},
      {"plus sign and line feed read as 42 (absent here, so cleared)",
       "printf '+42\\n' > \"$LOCK\"\nstatus\nlock\n",
       "{\"running\":false,\"pid\":null}\nlock=none\n",
       {}},
      {"not a number counts as no lock and stays",
       "printf 'abc' > \"$LOCK\"\nstatus\nlock\n",
       "{\"running\":false,\"pid\":null}\nlock=abc\n",
       {}},
      {"id reused by a program that is not Java: stale, never killed",
       "start sleep 600\nprintf %s $pid > \"$LOCK\"\nstatus\nlock\nprintf %s $pid > \"$LOCK\"\nstop\nfate\nlock\n",
       "pid={PID}\n{\"running\":false,\"pid\":null}\nlock=none\n\"Stop command sent (and native check "
       "triggered)\"\nrunning\nlock=none\n",
       {"Lock file PID process not found. Cleaning up lock."}},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A data folder for each case, so no lock, setting or log line carries over to the next.
    std::filesystem::path appdata = tmp() / ("case" + std::to_string(n++));
    // The shell is the first process of the new namespace. When it ends, the kernel kills all that
    // is left in there, so a Java or sleep that a case leaves running does not outlive it.
    auto r = testing::run_process(
        "/usr/bin/unshare", {"-pf", "--mount-proc", "/bin/sh", "-c", kPrelude + c.script},
        {{"APPDATA", appdata.string()}, {"JAVA", (tmp() / "java").string()}, {"LAUNCHER", MOLVARIN_LAUNCHER_EXE}});
    std::string pid;
    // The id is known only once the script has run. From output starting with pid=7 and a line
    // feed, the line feed is at 5, so one character from position 4 is taken: 7. Scripts that
    // start nothing leave pid empty, and their expected text has no {PID}.
    if (r.out.rfind("pid=", 0) == 0) pid = r.out.substr(4, r.out.find('\n') - 4);
    EXPECT_EQ(r.out, replace_all(c.expected, "{PID}", pid)) << c.name << "\n" << r.err;
    std::string log = read_text(appdata / "MolvarinLauncher" / "logs" / "launcher.log");
    for (const auto &line : c.log_lines)
      EXPECT_NE(log.find("[RUST] " + replace_all(line, "{PID}", pid) + "\n"), std::string::npos) << c.name << "\n"
                                                                                                 << log;
  }
}

// Two copies of the launcher, each with its own data folder: copy B's sidecar
// (a program named like ours) runs B's game. Copy A neither reports nor stops
// it; copy B, whose instance the game names, does both.
TEST_F(GameProcess, AnotherCopysGameIsNotOurs) {
  // Another copy of the shell, named like the sidecar, which becomes the parent of B's game.
  std::filesystem::copy_file("/bin/sh", tmp() / "launcher-sidecar");
  // The outer shell plays B's sidecar: it starts the Java in the background, writes its id to
  // game.pid and waits, so it stays the parent. Copy A asks and stops first, and the script sleeps
  // a second so that a wrongly sent kill would show. Then APPDATA, already exported, is switched
  // to B's folder, and the same commands act as copy B. alive 50 gives the kill up to about five
  // seconds, in steps of 0.1.
  const std::string script = R"SH(
A="$APPDATA"
B="$APPDATA-other"
mkdir -p "$B/MolvarinLauncher"
"$SIDECAR" -c '"$JAVA" -c "while :; do sleep 1; done" game minecraft --gameDir "$1" & echo $! > "$2"; wait' \
  launcher-sidecar "$B/games/pack" "$B/game.pid" &
until [ -s "$B/game.pid" ] && [ "$(cat /proc/$(cat "$B/game.pid")/comm 2>/dev/null)" = java ]; do :; done
pid=$(cat "$B/game.pid")
echo "pid=$pid"
# Not our child: its end is seen in /proc (gone, or a zombie of the sidecar).
alive() {
  for i in $(seq "$1"); do
    s=$(cut -d')' -f2 /proc/$pid/stat 2>/dev/null | cut -c2)
    if [ -z "$s" ] || [ "$s" = Z ]; then echo killed; return; fi
    sleep 0.1
  done
  echo running
}
config /games/pack
status
stop
sleep 1
alive 1
APPDATA="$B"
config "$B/games/pack"
status
stop
alive 50
)SH";
  auto r = testing::run_process("/usr/bin/unshare", {"-pf", "--mount-proc", "/bin/sh", "-c", kPrelude + script},
                                {{"APPDATA", appdata().string()},
                                 {"JAVA", (tmp() / "java").string()},
                                 {"SIDECAR", (tmp() / "launcher-sidecar").string()},
                                 {"LAUNCHER", MOLVARIN_LAUNCHER_EXE}});
  std::string pid;
  if (r.out.rfind("pid=", 0) == 0) pid = r.out.substr(4, r.out.find('\n') - 4);
  // Without an id the expected text below cannot be built, so the test stops here and shows what
  // the script wrote.
  ASSERT_FALSE(pid.empty()) << r.out << r.err;
  const std::string sent = "\"Stop command sent (and native check triggered)\"\n";
  // The first status, stop message and running belong to copy A, the second group to copy B. The
  // same process is unknown to A, and is reported and killed by B.
  EXPECT_EQ(r.out, "pid=" + pid + "\n{\"running\":false,\"pid\":null}\n" + sent + "running\n" +
                       "{\"running\":true,\"pid\":" + pid + "}\n" + sent + "killed\n")
      << r.err;
}

#endif

} // namespace
} // namespace molvarin::game
