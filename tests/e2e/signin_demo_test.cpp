// A player signs in with the demo community's one-click sign-in through the
// launcher and its sidecar, the page stores the account, and the demo game starts with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "testing/demo_community_process.hpp"
#include "testing/demo_launch.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

using molvarin::testing::EnvChanges;
using molvarin::testing::HeadlessSession;
using molvarin::testing::is_sidecar_message;

// Adds nothing to TempAppData. It gives the tests their suite name, and they take appdata(), tmp()
// and data_dir() from the base.
class DemoSignIn : public molvarin::testing::TempAppData {};

TEST_F(DemoSignIn, LoginMicrosoftThenSaveAuthInfoThenTheDemoGameStarts) {
  // Declared before the session, so it is destroyed after it: the demo servers outlive the
  // launcher that talks to them.
  molvarin::testing::DemoCommunityProcess demo;
  EnvChanges env;
  for (const auto &[k, v] : demo.env)
    env[k] = v;
  // Set after the demo's own variables are copied, so this value wins if both name the same key.
  // BROWSER below follows the same order.
  env["APPDATA"] = appdata().string();
  auto browser = tmp() / "browser.sh";
  molvarin::testing::write_text(browser, molvarin::testing::demo_clicking_browser_script());
  // The script is started as a program, so it needs the execute bit, which owner_all includes.
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  env["BROWSER"] = browser.string();

  // The session is built from env, so every entry has to be in place by now.
  HeadlessSession s(env);
  auto started = s.request("login_microsoft");
  ASSERT_TRUE(started["ok"].get<bool>()) << started.dump();
  EXPECT_EQ(started["value"]["message"], "Sidecar Auth Initiated");
  // The reply above only says that the sign-in has begun; its outcome comes later as a message.
  // Accepting "error" too ends the wait as soon as a sign-in fails, and the assertion below then
  // prints that message instead of a bare timeout.
  auto login =
      s.wait_for([](const json &l) { return is_sidecar_message(l, "error") || is_sidecar_message(l, "success"); },
                 std::chrono::seconds(60));
  ASSERT_TRUE(login);
  ASSERT_TRUE(is_sidecar_message(*login, "success")) << login->dump();
  // A reference into login, not a copy. It is read until the token check at the end, so login must
  // stay alive and unchanged.
  const json &data = (*login)["payload"]["data"];
  EXPECT_EQ((*login)["payload"]["cmd"], "login");
  EXPECT_EQ(data["profile"]["name"], "molvarin_demo");

  // tokenData is JSON text inside the JSON arguments, hence dump(). The config value further down
  // is passed the same way.
  auto saved = s.request("save_auth_info", {{"tokenData", data.dump()}});
  ASSERT_TRUE(saved["ok"].get<bool>()) << saved.dump();
  auto account = s.request("get_auth_info");
  ASSERT_TRUE(account["ok"].get<bool>()) << account.dump();
  EXPECT_EQ(account["value"]["player_name"], "molvarin_demo");
  EXPECT_EQ(account["value"]["access_token"], data["mclc"]["access_token"]);

  auto pack = tmp() / "games" / "pack";
  // Saved before the download so that the pack is installed below the test's own folder.
  auto cfg = s.request("save_config", {{"config", json{{"install_path", pack.string()}}.dump()}});
  ASSERT_TRUE(cfg["ok"].get<bool>()) << cfg.dump();
  auto installed = s.request("download_modpack", json::object(), std::chrono::seconds(300));
  ASSERT_TRUE(installed["ok"].get<bool>()) << installed.dump();

  auto launch = s.request("launch_game", json::object(), std::chrono::seconds(300));
  ASSERT_TRUE(launch["ok"].get<bool>()) << launch.dump();
  auto game =
      s.wait_for([](const json &l) { return is_sidecar_message(l, "error") || is_sidecar_message(l, "game_pid"); },
                 std::chrono::seconds(180));
  ASSERT_TRUE(game);
  ASSERT_TRUE(is_sidecar_message(*game, "game_pid")) << game->dump();

  auto stopped = s.request("stop_game", json::object(), std::chrono::seconds(60));
  EXPECT_TRUE(stopped["ok"].get<bool>()) << stopped.dump();
  // The logs and standard error are searched after the session has finished, so what it writes
  // while closing is covered too.
  s.finish();

  // The token stays out of the launcher's log, the sidecar's log and standard error.
  const std::string token = data["mclc"]["access_token"];
  auto logs = data_dir() / "logs";
  for (const char *name : {"launcher.log", "sidecar.log"}) {
    auto p = logs / name;
    // A log that was never written cannot hold the token, so it is skipped.
    if (!std::filesystem::exists(p)) continue;
    std::string text = molvarin::testing::read_text(p);
    EXPECT_EQ(text.find(token), std::string::npos) << name;
  }
  EXPECT_EQ(s.stderr_text().find(token), std::string::npos);
}

// The page's cancel: the sidecar's start message carries the address the
// browser was sent to, cancel_login ends the waiting sign-in at once, and the
// sidecar's own Japanese text reaches the page unchanged.
TEST_F(DemoSignIn, CancelLoginEndsTheSignInWithItsOwnText) {
  molvarin::testing::DemoCommunityProcess demo;
  EnvChanges env;
  for (const auto &[k, v] : demo.env)
    env[k] = v;
  env["APPDATA"] = appdata().string();
  // The browser script writes the address it is given here, which shows what was really opened.
  auto opened = tmp() / "opened.txt";
  auto browser = tmp() / "browser.sh";
  // A browser that shows the page and waits for the player.
  molvarin::testing::write_text(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened.string() + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  env["BROWSER"] = browser.string();

  HeadlessSession s(env);
  ASSERT_TRUE(s.request("login_microsoft")["ok"].get<bool>());
  auto started = s.wait_for([](const json &l) { return is_sidecar_message(l, "login_started"); });
  ASSERT_TRUE(started);
  std::string url = (*started)["payload"]["url"];
  // rfind with position 0 can match only at the start, so this is a "starts with" test: 0 for a
  // match, npos otherwise.
  EXPECT_EQ(url.rfind(demo.env["MOLVARIN_MS_AUTH_URL"] + "/authorize?", 0), 0u) << url;

  // The browser runs on its own; its record comes when it has started.
  for (int i = 0; i < 1000 && molvarin::testing::read_text(opened).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives the script about ten seconds (1000 waits of 10 ms). The newline comes from the
  // script's printf.
  EXPECT_EQ(molvarin::testing::read_text(opened), url + "\n");

  auto cancel = s.request("cancel_login");
  ASSERT_TRUE(cancel["ok"].get<bool>()) << cancel.dump();
  // The browser never completes the page, so only the cancel can end the sign-in within these ten
  // seconds.
  auto ended =
      s.wait_for([](const json &l) { return is_sidecar_message(l, "error") || is_sidecar_message(l, "success"); },
                 std::chrono::seconds(10));
  ASSERT_TRUE(ended);
  // The wait also accepts "success", but a message without this exact text fails here.
  EXPECT_EQ((*ended)["payload"]["message"], "サインインがキャンセルされました。 (cancelled in the launcher)")
      << ended->dump();
  // The sign-in has already ended, so this also expects cancel_login to answer ok when nothing is
  // waiting.
  auto bad = s.request("cancel_login", {{"extra", 1}});
  EXPECT_TRUE(bad["ok"].get<bool>()) << "a key the command does not read is ignored";
  s.finish();
}

// Xbox down: the sidecar's Japanese failure text arrives whole.
TEST_F(DemoSignIn, XboxDownArrivesAsTheSidecarsText) {
  molvarin::testing::DemoCommunityProcess demo;
  EnvChanges env;
  for (const auto &[k, v] : demo.env)
    env[k] = v;
  env["APPDATA"] = appdata().string();
  // Must follow the copy loop, or the demo's own value could replace it. The other demo addresses
  // stay, so the browser step still works.
  env["MOLVARIN_XBL_URL"] = "http://127.0.0.1:1"; // nothing listens there
  auto browser = tmp() / "browser.sh";
  molvarin::testing::write_text(browser, molvarin::testing::demo_clicking_browser_script());
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  env["BROWSER"] = browser.string();

  HeadlessSession s(env);
  ASSERT_TRUE(s.request("login_microsoft")["ok"].get<bool>());
  auto ended =
      s.wait_for([](const json &l) { return is_sidecar_message(l, "error") || is_sidecar_message(l, "success"); },
                 std::chrono::seconds(60));
  ASSERT_TRUE(ended);
  // A success here would mean that the address set above was not used.
  ASSERT_TRUE(is_sidecar_message(*ended, "error")) << ended->dump();
  std::string text = (*ended)["payload"]["message"];
  // Only the beginning is compared; the detail after "(Xbox" may vary.
  EXPECT_EQ(text.rfind("サインインのサーバーに接続できませんでした。インターネット接続を確認してください。 (Xbox", 0),
            0u)
      << text;
  s.finish();
}

} // namespace
} // namespace molvarin
