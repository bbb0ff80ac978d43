// A game that ends normally backs its instance's worlds up when the player
// asked for it: the launcher, its real sidecar and the demo game.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

class ExitBackup : public testing::DemoCommunityTest {};

TEST_F(ExitBackup, ANormalExitBacksTheWorldsUpWhenTheSettingIsOn) {
  stdfs::path pack = tmp() / "games" / "pack";
  ASSERT_NO_FATAL_FAILURE(testing::install_demo_pack_and_sign_in(pack, env()));
  testing::write_text(pack / "saves" / "ワールド" / "level.dat", "played");
  testing::write_text(pack / "saves" / "ワールド" / "region" / "r.0.0.mca", std::string(70000, 'r'));
  ASSERT_EQ(
      invoke("save_world_backup_settings", {{"snapshotOnExit", true}, {"keepUpdateSnapshots", 3}}, env()).exit_code, 0);
  // The demo game exits at once with this code.
  testing::write_text(pack / "fake-game-exit-code", "0");

  HeadlessSession s(env());
  auto pid_line = testing::launch_and_wait(s);
  ASSERT_TRUE(pid_line);
  ASSERT_TRUE(is_sidecar_message(*pid_line, "game_pid")) << pid_line->dump();
  ASSERT_TRUE(s.wait_for([](const json &l) { return is_sidecar_message(l, "game_exited"); }, std::chrono::seconds(30)));
  // The backup runs after the answer; the end of the session waits for it.
  EXPECT_EQ(s.finish(), 0);

  auto listed = invoke("list_world_snapshots", json::object(), env());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  json worlds = json::parse(listed.out)["worlds"];
  ASSERT_EQ(worlds.size(), 1u);
  ASSERT_EQ(worlds[0]["snapshots"].size(), 1u) << worlds.dump();
  EXPECT_EQ(worlds[0]["snapshots"][0]["reason"], "exit");
  stdfs::path copy = tmp() / "games" / ".molvarin-backups" / "stable" / "ワールド" /
                     worlds[0]["snapshots"][0]["id"].get<std::string>() / "world";
  EXPECT_EQ(testing::read_text(copy / "level.dat"), "played");
  EXPECT_EQ(testing::read_text(copy / "region" / "r.0.0.mca"), std::string(70000, 'r'));
}

} // namespace
} // namespace molvarin
