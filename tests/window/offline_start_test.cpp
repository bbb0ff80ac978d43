// A player with the pack installed starts the launcher while the community is down:
// the main page still comes up with Play, says the community cannot be reached, the
// game runs, and the player's settings file is left exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "page_steps.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/demo_launch.hpp"
#include "testing/process_run.hpp"
#include "testing/silent_server.hpp"
#include "testing/temp_env.hpp"
#include "webdriver.hpp"

namespace molvarin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char *kCommunityNotice =
    "コミュニティに接続できません。インストール済みのMODパックはそのまま起動できます。再接続を試みています…";

// Installs the demo pack, signs in and plays it once through a headless launcher, so the
// game's own files (runtime, libraries, loader) are in place as after a real first play.
void install_and_play_once(const fs::path &pack, const EnvChanges &env) {
  ASSERT_NO_FATAL_FAILURE(install_demo_pack_and_sign_in(pack, env));
  HeadlessSession s(env);
  auto pid_line = launch_and_wait(s);
  ASSERT_TRUE(pid_line);
  ASSERT_TRUE(is_sidecar_message(*pid_line, "game_pid")) << pid_line->dump();
  EXPECT_EQ(s.request("stop_game")["value"], "Stop command sent (and native check triggered)");
  ASSERT_TRUE(s.wait_for([](const json &l) { return is_sidecar_message(l, "game_exited"); }, std::chrono::seconds(60)));
  EXPECT_EQ(s.finish(), 0);
}

TEST(OfflineStart, InstalledPackPlaysWithTheCommunityDownAndSettingsStayByteForByte) {
  fs::path tmp = make_temp_dir("molvarin-offline-start");
  fs::path appdata = tmp / "appdata";
  fs::path pack = tmp / "games" / "pack";
  std::map<std::string, std::string> community_env;
  {
    DemoCommunityProcess fake;
    community_env = fake.env;
    EnvChanges env = fake.env_changes();
    env["APPDATA"] = appdata.string();
    ASSERT_NO_FATAL_FAILURE(install_and_play_once(pack, env));
  }
  // The demo community is gone now: every address it gave refuses. Its storage and
  // community addresses go to a server that takes connections and never answers, the
  // harder case for a page that must not wait on them.
  SilentServer silent;
  fs::path settings = appdata / "MolvarinLauncher" / "config" / "settings.json";
  ASSERT_TRUE(fs::exists(settings));
  // Laid out as a player's editor leaves it, not as the launcher writes it: reading the
  // file and writing the same settings back would change these bytes too.
  const std::string before = json::parse(read_text(settings)).dump(2) + "\n";
  ASSERT_NE(before, read_text(settings));
  write_text(settings, before);

  LauncherWindow::Options options;
  for (const auto &[k, v] : community_env)
    options.env[k] = v;
  options.env["MOLVARIN_STORAGE_URL"] = silent.base() + "/storage/";
  options.env["MOLVARIN_COMMUNITY_URL"] = silent.base() + "/community";
  options.env["APPDATA"] = appdata.string();
  {
    LauncherWindow w(options);
    w.wait_loaded();
    WebDriver &d = w.driver();
    // A loaded machine may take long to bring up the window itself; the page's own
    // promise starts once it runs.
    ASSERT_EQ(wait_long(d, "document.readyState === 'complete' && typeof window.molvarin === 'object'", 120), true);

    // Play is there and usable within 15 s, on the main page, never the setup.
    json ready =
        wait_long(d,
                  "location.pathname === '/setup' ? 'setup' : location.pathname === '/' && " + std::string(kPlayText) +
                      " === 'Play' && !document.querySelector('[data-testid=\"play\"]').disabled && 'ready'",
                  15);
    ASSERT_EQ(ready, "ready") << path_of(d) << " " << d.execute("return document.body.innerText;").dump();
    ASSERT_EQ(wait_long(d, "document.body.innerText.includes(arguments[0])", 120, json::array({kCommunityNotice})),
              true)
        << d.execute("return document.body.innerText;").dump();

    click(d, "//*[@data-testid='play']");
    ASSERT_EQ(wait_long(d, "document.body.innerText.includes('強制停止')", 480), true)
        << d.execute("return document.body.innerText;").dump();
    json status;
    for (int i = 0; i < 480 * 4; i++) {
      status = invoke(d, "check_game_status_native", json::object());
      ASSERT_EQ(status["ok"], true) << status.dump();
      if (status["value"]["running"] == true) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_EQ(status["value"]["running"], true) << status.dump() << d.execute("return document.body.innerText;");

    click(d, "//button[normalize-space(.)='強制停止' and not(ancestor::*[@role='dialog'])]");
    wait_long(d, "!!document.querySelector('[role=\"dialog\"]')", 30);
    click(d, "//*[@role='dialog']//button[normalize-space(.)='強制停止']");
    ASSERT_EQ(wait_long(d, std::string(kPlayText) + " === 'Play'", 120), true)
        << d.execute("return document.body.innerText;").dump();
    status = invoke(d, "check_game_status_native", json::object());
    EXPECT_EQ(status["value"]["running"], false) << status.dump();
    EXPECT_EQ(d.execute("return !!document.querySelector('[data-testid=\"crash-dialog\"]');"), false);
  }
  // The window is closed: the file is what it was before it opened.
  EXPECT_EQ(read_text(settings), before);
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

} // namespace
} // namespace molvarin::testing
