// A bad day: the player installed the pack and played once; now the
// community is down (nothing listens where it was) and the storage, the
// community site and the game server take connections and never answer.
// The main page's start-up commands all answer in time, the game starts from
// what is installed, and the settings stay byte for byte as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testing/demo_community_process.hpp"
#include "testing/demo_launch.hpp"
#include "testing/process_run.hpp"
#include "testing/silent_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvChanges;
using testing::HeadlessSession;
using testing::is_sidecar_message;

// What the page waits for at most before it shows a fallback.
constexpr auto kAnswerLimit = 15s;

class BadDay : public testing::TempAppData {};

// The game of the session started, reported and stopped again.
void play_once_and_stop(HeadlessSession &s) {
  auto pid_line = testing::launch_and_wait(s);
  ASSERT_TRUE(pid_line);
  ASSERT_TRUE(is_sidecar_message(*pid_line, "game_pid")) << pid_line->dump();
  uint64_t pid = (*pid_line)["payload"]["pid"];
  json status;
  for (int i = 0; i < 100; i++) {
    status = s.request("check_game_status_native", json::object(), kAnswerLimit)["value"];
    if (status.value("running", false)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, json::parse(R"({"running":true,"pid":)" + std::to_string(pid) + "}"));
  EXPECT_EQ(s.request("stop_game", json::object(), kAnswerLimit)["value"],
            "Stop command sent (and native check triggered)");
  ASSERT_TRUE(s.wait_for([](const json &l) { return is_sidecar_message(l, "game_exited"); }, 30s));
}

TEST_F(BadDay, WithTheCommunityDownThePlayerStillPlays) {
  const stdfs::path pack = tmp() / "games" / "pack";
  EnvChanges env;
  {
    testing::DemoCommunityProcess demo;
    env = demo.env_changes();
    env["APPDATA"] = appdata().string();
    ASSERT_NO_FATAL_FAILURE(testing::install_demo_pack_and_sign_in(pack, env));
    HeadlessSession first(env);
    ASSERT_NO_FATAL_FAILURE(play_once_and_stop(first));
    first.finish();
  } // the community stops: its addresses now refuse connections

  testing::SilentServer silent;
  env["MOLVARIN_STORAGE_URL"] = silent.base();
  env["MOLVARIN_COMMUNITY_URL"] = silent.base();
  env["MOLVARIN_DEFAULT_SERVER"] = "127.0.0.1:" + std::to_string(silent.port());
  const stdfs::path settings = data_dir() / "config" / "settings.json";
  const std::string before = testing::read_text(settings);
  ASSERT_FALSE(before.empty());

  HeadlessSession s(env);
  // The main page's start, in its order; each answer within the limit (request throws otherwise).
  auto config = s.request("get_config", json::object(), kAnswerLimit);
  ASSERT_TRUE(config["ok"].get<bool>()) << config.dump();
  EXPECT_EQ(config["value"], before);
  auto account = s.request("get_auth_info", json::object(), kAnswerLimit);
  EXPECT_EQ(account["value"]["player_name"], "yukimi") << account.dump();
  auto event = s.request("get_event_mode_state", json::object(), kAnswerLimit);
  ASSERT_TRUE(event["ok"].get<bool>()) << event.dump();
  EXPECT_EQ(event["value"]["enabled"], false);
  auto update = s.request("check_update", json{{"channel", "stable"}}, kAnswerLimit);
  ASSERT_FALSE(update["ok"].get<bool>()) << update.dump();
  // Told apart from a missing install: the page offers Play from what is installed.
  EXPECT_EQ(update["error"].get<std::string>().rfind("Failed to fetch manifest: ", 0), 0u) << update.dump();
  auto notices = s.request("get_notices_from_db", json::object(), kAnswerLimit);
  EXPECT_FALSE(notices["ok"].get<bool>()) << notices.dump();
  auto chat = s.request("get_chat_history", json{{"source", "main"}}, kAnswerLimit);
  EXPECT_FALSE(chat["ok"].get<bool>()) << chat.dump();
  auto server = s.request("check_server_status", json{{"host", env["MOLVARIN_DEFAULT_SERVER"].value()}}, kAnswerLimit);
  EXPECT_EQ(server["value"], false) << server.dump();
  auto none = s.request("check_game_status_native", json::object(), kAnswerLimit);
  EXPECT_EQ(none["value"], json::parse(R"({"running":false,"pid":null})"));

  // Play: the game starts from the installed pack and its manifest cache.
  ASSERT_NO_FATAL_FAILURE(play_once_and_stop(s));
  s.finish();
  EXPECT_EQ(testing::read_text(settings), before);
}

} // namespace
} // namespace molvarin
