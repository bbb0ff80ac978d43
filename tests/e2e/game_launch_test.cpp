// Play end to end: the launcher, its real sidecar and the demo community.
// launch_game starts the demo game, the PID lock follows game_pid, the
// native status sees the game, stop_game ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/demo_community_process.hpp"
#include "testing/demo_launch.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

namespace stdfs = std::filesystem;
using testing::HeadlessSession;
using testing::invoke;
using testing::is_sidecar_message;

class PlayDemo : public testing::DemoCommunityTest {};

TEST_F(PlayDemo, LaunchGameStartsTheDemoGameAndStopGameEndsIt) {
  stdfs::path pack = tmp() / "games" / "pack";
  ASSERT_NO_FATAL_FAILURE(testing::install_demo_pack_and_sign_in(pack, env()));

  HeadlessSession s(env());
  auto pid_line = testing::launch_and_wait(s);
  ASSERT_TRUE(pid_line);
  ASSERT_TRUE(is_sidecar_message(*pid_line, "game_pid")) << pid_line->dump();
  uint64_t pid = (*pid_line)["payload"]["pid"];
  EXPECT_EQ(testing::read_text(data_dir() / "game_pid.lock"), std::to_string(pid));
  ASSERT_TRUE(s.wait_for([](const json &l) { return is_sidecar_message(l, "success"); }));

  // The demo game records how it was started.
  stdfs::path record = pack / "fake-game-launch.json";
  for (int i = 0; i < 300 && !stdfs::exists(record); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  json rec = json::parse(testing::read_text(record));
  auto args = rec["args"].get<std::vector<std::string>>();
  auto after = [&](const std::string &name) {
    auto it = std::find(args.begin(), args.end(), name);
    return it == args.end() || it + 1 == args.end() ? std::string("<absent>") : *(it + 1);
  };
  EXPECT_EQ(after("--username"), "yukimi");
  EXPECT_EQ(after("--accessToken"), "demo-token-XYZ");
  EXPECT_EQ(after("--version"), "1.20.1-forge-47.3.0");
  EXPECT_EQ(after("--gameDir"), pack.string());

  json status;
  for (int i = 0; i < 100; i++) {
    status = s.request("check_game_status_native")["value"];
    if (status.value("running", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, json::parse(R"({"running":true,"pid":)" + std::to_string(pid) + "}"));

  EXPECT_EQ(s.request("stop_game")["value"], "Stop command sent (and native check triggered)");
  ASSERT_TRUE(s.wait_for([](const json &l) { return is_sidecar_message(l, "game_exited"); }, std::chrono::seconds(30)));
  // Another Java game on this machine may still be seen; ours must not be.
  EXPECT_NE(s.request("check_game_status_native")["value"]["pid"], pid);
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);

  // Neither log holds the token.
  EXPECT_EQ(s.finish(), 0);
  for (const char *log : {"logs/sidecar.log", "logs/launcher.log"}) {
    std::string text = testing::read_text(data_dir() / log);
    EXPECT_FALSE(text.empty()) << log;
    EXPECT_EQ(text.find("demo-token-XYZ"), std::string::npos) << log;
  }
}

// Whether a process still runs (a zombie has ended).
bool running(pid_t pid) {
  std::string stat = testing::read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A Java program of the player's own whose command line looks like a game's:
// `java -Dserver.name=my-forge-server -cp DIR Sleep`.
class ForeignServer {
public:
  explicit ForeignServer(const stdfs::path &dir) {
    stdfs::create_directories(dir);
    testing::write_text(dir / "Sleep.java",
                        "public class Sleep { public static void main(String[] a) throws Exception {"
                        " System.out.println(\"up\"); Thread.sleep(600000); } }\n");
    auto javac = testing::run_process(MOLVARIN_TEST_JAVAC, {"-d", dir.string(), (dir / "Sleep.java").string()});
    if (javac.exit_code != 0) throw std::runtime_error("javac failed: " + javac.err);
    child_ =
        testing::spawn_child(MOLVARIN_TEST_JAVA, {"-Dserver.name=my-forge-server", "-cp", dir.string(), "Sleep"}, {});
    // Up once it has printed its line.
    char c = 0;
    pollfd p{child_.out.get(), POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0 || ::read(child_.out.get(), &c, 1) != 1)
      throw std::runtime_error("the foreign server did not start");
  }
  ~ForeignServer() {
    ::kill(child_.pid, SIGKILL);
    ::waitpid(child_.pid, nullptr, 0);
  }
  pid_t pid() const { return child_.pid; }

private:
  platform::LaunchedProcess child_;
};

TEST_F(PlayDemo, OnlyOurGameIsFoundAndStoppedAfterTheLauncherRestarted) {
  ForeignServer server(tmp() / "server");
  stdfs::path pack = tmp() / "games" / "pack";
  ASSERT_EQ(invoke("save_config", json{{"config", json{{"install_path", pack.string()}}.dump()}}, env()).exit_code, 0);
  const json not_running = json::parse(R"({"running":false,"pid":null})");
  // Alone, the player's server is not our game, and a stop leaves it be.
  EXPECT_EQ(json::parse(invoke("check_game_status_native", json::object(), env()).out), not_running);
  EXPECT_EQ(invoke("stop_game", json::object(), env()).exit_code, 0);
  EXPECT_TRUE(running(server.pid()));

  ASSERT_NO_FATAL_FAILURE(testing::install_demo_pack_and_sign_in(pack, env()));

  pid_t pid = 0;
  {
    HeadlessSession s(env());
    auto pid_line = testing::launch_and_wait(s);
    ASSERT_TRUE(pid_line);
    ASSERT_TRUE(is_sidecar_message(*pid_line, "game_pid")) << pid_line->dump();
    pid = static_cast<pid_t>((*pid_line)["payload"]["pid"].get<uint64_t>());
    ASSERT_TRUE(s.wait_for([](const json &l) { return is_sidecar_message(l, "success"); }));
    EXPECT_EQ(s.finish(), 0);
  }
  // The game outlives the launcher that started it; without its lock only the
  // process table tells a new launcher about it.
  ASSERT_TRUE(running(pid));
  stdfs::remove(data_dir() / "game_pid.lock");
  EXPECT_EQ(json::parse(invoke("check_game_status_native", json::object(), env()).out),
            json::parse(R"({"running":true,"pid":)" + std::to_string(pid) + "}"));

  EXPECT_EQ(json::parse(invoke("stop_game", json::object(), env()).out),
            "Stop command sent (and native check triggered)");
  for (int i = 0; i < 100 && running(pid); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(running(pid));
  EXPECT_TRUE(running(server.pid()));
  EXPECT_EQ(json::parse(invoke("check_game_status_native", json::object(), env()).out), not_running);
}

} // namespace
} // namespace molvarin
