// The whole first-start path in the real window against the demo community:
// setup, the pack update, the demo sign-in, the demo game running and its force stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "page_steps.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/temp_env.hpp"
#include "webdriver.hpp"

namespace molvarin::testing {
namespace {

namespace fs = std::filesystem;

// Whether the element matching arguments[0] fills the viewport and is what a click at the
// centre of the Play button and of the settings link would reach.
constexpr const char *kCoverage = R"JS(
const cover = document.querySelector(arguments[0]);
const hits = (el) => {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!top && cover.contains(top);
};
const r = cover.getBoundingClientRect();
return {
  fills: r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight,
  play: hits(document.querySelector('[data-testid="play"]')),
  settings: hits(document.querySelector('a[href="/settings"], [title="設定"]')),
};
)JS";

TEST(FirstStart, SetupUpdateSignInRunAndForceStopInTheRealWindow) {
  DemoCommunityProcess fake;
  fs::path tmp = make_temp_dir("molvarin-first-start");
  fs::path browser = tmp / "browser.sh";
  // The sign-in page is answered only once the test has looked at the waiting screen.
  fs::path release = tmp / "release-sign-in";
  write_text(browser, "#!/bin/sh\nfor i in $(seq 600); do [ -e '" + release.string() +
                          "' ] && break; sleep 0.2; done\n" + demo_clicking_browser_script().substr(10));
  ::chmod(browser.c_str(), 0700);
  LauncherWindow::Options options;
  for (const auto &[k, v] : fake.env)
    options.env[k] = v;
  options.env["BROWSER"] = browser.string();
  options.env["APPDATA"] = (tmp / "appdata").string();
  {
    LauncherWindow w(options);
    w.wait_loaded();
    WebDriver &d = w.driver();

    // A first start goes to the setup.
    ASSERT_EQ(wait_long(d, "location.pathname === '/setup' && location.pathname", 60), "/setup");
    wait_long(d, "!!document.querySelector('label.setup-check input')", 30);
    click(d, "//label[contains(., '利用規約に同意する')]/input");
    click(d, "//button[normalize-space(.)='次へ']");
    wait_long(d, "!!document.getElementById('setup-install-path')", 30);
    std::string install = (tmp / "games" / "pack").string();
    std::string field = find_xpath(d, "//input[@id='setup-install-path']");
    // The folder button opens a native picker; type the folder over the proposed one.
    d.execute("document.getElementById('setup-install-path').select();");
    d.command("POST", "/session/" + d.session() + "/element/" + field + "/value", {{"text", install}});
    ASSERT_EQ(wait_long(d, "document.getElementById('setup-install-path').value === arguments[0] || ''", 10,
                        json::array({install})),
              true)
        << d.execute("return document.getElementById('setup-install-path').value;");
    click(d, "//button[normalize-space(.)='完了して起動']");

    // Back on the main page the pack still has to be installed.
    ASSERT_EQ(wait_long(d, "location.pathname === '/' && " + std::string(kPlayText) + " === 'UPDATE'", 120), true)
        << path_of(d) << " " << d.execute(std::string("return ") + kPlayText + ";").dump();
    json config = invoke(d, "get_config", json::object());
    ASSERT_EQ(config["ok"], true) << config.dump();
    EXPECT_EQ(json::parse(config["value"].get<std::string>())["install_path"], install);

    click(d, "//*[@data-testid='play']");
    ASSERT_EQ(wait_long(d, "location.pathname === '/update'", 60), true) << path_of(d);
    click(d, "//input[@aria-label='更新規約に同意してアップデートする']");
    click(d, "//button[normalize-space(.)='UPDATE (MODパック更新)']");
    json outcome = wait_long(d,
                             "(t => t.includes('Update successful!') ? 'ok' : "
                             "t.includes('更新に失敗しました。ログを確認してください。') ? 'failed' : '')"
                             "(document.body.innerText)",
                             420);
    ASSERT_EQ(outcome, "ok") << d.execute("return document.body.innerText;");
    EXPECT_EQ(wait_long(d,
                        "/Update successful!$/.test(document.querySelector('[data-testid=\"update-log\"]')"
                        ".innerText.trim())",
                        10),
              true);
    ASSERT_EQ(wait_long(d, "location.pathname === '/' && " + std::string(kPlayText) + " === 'Play'", 120), true)
        << path_of(d);

    // Not signed in yet: the prompt, then the demo identity provider through BROWSER.
    click(d, "//*[@data-testid='play']");
    ASSERT_EQ(wait_long(d,
                        "!!document.evaluate(\"//*[@role='dialog']//*[normalize-space(.)='ログインが必要です']\","
                        " document, null, 9, null).singleNodeValue",
                        120),
              true);
    click(d, "//*[@role='dialog']//button[normalize-space(.)='ログインする']");

    // While the sign-in runs, its waiting screen covers the whole window and takes every click.
    ASSERT_EQ(wait_long(d, "!!document.querySelector('[data-testid=\"wait-overlay\"]')", 60), true)
        << d.execute("return document.body.innerText;");
    json cover = d.execute(kCoverage, json::array({"[data-testid=\"wait-overlay\"]"}));
    EXPECT_EQ(cover["fills"], true) << cover.dump();
    EXPECT_EQ(cover["play"], true) << cover.dump();
    EXPECT_EQ(cover["settings"], true) << cover.dump();
    write_text(release, "");

    // The page stores the account and starts the demo game on its own.
    ASSERT_EQ(wait_long(d, "document.body.innerText.includes('強制停止')", 480), true)
        << d.execute("return document.body.innerText;");
    // The stop button shows while the game is still being prepared; wait for the process itself.
    json status;
    for (int i = 0; i < 480 * 4; i++) {
      status = invoke(d, "check_game_status_native", json::object());
      ASSERT_EQ(status["ok"], true) << status.dump();
      if (status["value"]["running"] == true) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_EQ(status["value"]["running"], true) << status.dump() << d.execute("return document.body.innerText;");
    json account = invoke(d, "get_auth_info", json::object());
    ASSERT_EQ(account["ok"], true) << account.dump();
    EXPECT_EQ(account["value"]["player_name"], "molvarin_demo");

    click(d, "//button[normalize-space(.)='強制停止' and not(ancestor::*[@role='dialog'])]");
    wait_long(d, "!!document.querySelector('[role=\"dialog\"]')", 30);
    click(d, "//*[@role='dialog']//button[normalize-space(.)='強制停止']");
    ASSERT_EQ(wait_long(d, std::string(kPlayText) + " === 'Play'", 120), true)
        << d.execute("return document.body.innerText;");
    status = invoke(d, "check_game_status_native", json::object());
    EXPECT_EQ(status["value"]["running"], false) << status.dump();
    // The player's own stop is no crash.
    EXPECT_EQ(d.execute("return !!document.querySelector('[data-testid=\"crash-dialog\"]');"), false);

    // A game that crashes tells the player so, with its code, its log and its crash report.
    write_text(fs::path(install) / "fake-game-exit-code", "1");
    click(d, "//*[@data-testid='play']");
    ASSERT_EQ(wait_long(d, "!!document.querySelector('[data-testid=\"crash-dialog\"]')", 240), true)
        << d.execute("return document.body.innerText;");
    std::string shown = d.execute("return document.querySelector('[data-testid=\"crash-dialog\"]').innerText;");
    EXPECT_NE(shown.find("ゲームが異常終了しました"), std::string::npos) << shown;
    EXPECT_NE(shown.find("終了コード: 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Game crashed!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("demo crash"), std::string::npos) << shown;
    EXPECT_NE(shown.find("crash-"), std::string::npos) << shown;
    click(d, "//*[@data-testid='crash-dialog']//button[normalize-space(.)='crash-reports フォルダを開く']");
    EXPECT_TRUE(w.wait_opened((fs::path(install) / "crash-reports").string())) << w.opened_addresses();
    click(d, "//*[@data-testid='crash-dialog']//button[normalize-space(.)='ログを見る']");
    EXPECT_EQ(wait_long(d, "location.pathname === '/logs'", 30), true) << path_of(d);
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

} // namespace
} // namespace molvarin::testing
