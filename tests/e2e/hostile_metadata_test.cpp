// The launcher end to end against a game metadata server whose version list
// has a member of the wrong type: launch_game ends in the sidecar's error
// message, and the sidecar is still there for the sign-in that follows.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/demo_community_process.hpp"
#include "testing/demo_launch.hpp"
#include "testing/loopback_server.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

namespace stdfs = std::filesystem;
using testing::EnvChanges;
using testing::HeadlessSession;
using testing::is_sidecar_message;

class HostileMetadata : public testing::TempAppData {};

TEST_F(HostileMetadata, WrongTypedVersionListEndsTheLaunchAndSignInStillReachesTheSidecar) {
  testing::DemoCommunityProcess demo;
  testing::LoopbackServer meta;
  meta.server.Get("/meta/mc/game/version_manifest_v2.json", [](const httplib::Request &, httplib::Response &res) {
    res.set_content(R"({"versions":[{"id":"1.20.1","type":"release","url":5,"sha1":"x"}]})", "application/json");
  });
  meta.start();
  EnvChanges env = demo.env_changes();
  env["APPDATA"] = appdata().string();
  env["MOLVARIN_MC_META_URL"] = meta.url("/meta");
  auto browser = tmp() / "browser.sh";
  testing::write_text(browser, testing::demo_clicking_browser_script());
  stdfs::permissions(browser, stdfs::perms::owner_all);
  env["BROWSER"] = browser.string();

  ASSERT_NO_FATAL_FAILURE(testing::install_demo_pack_and_sign_in(tmp() / "games" / "pack", env));

  HeadlessSession s(env);
  auto end = testing::launch_and_wait(s);
  ASSERT_TRUE(end);
  ASSERT_TRUE(is_sidecar_message(*end, "error")) << end->dump();
  std::string message = (*end)["payload"]["message"];
  EXPECT_NE(message.find("versions[0].url is integer `5`, expected a string"), std::string::npos) << message;

  // The sidecar lives on: the sign-in reaches it and it answers.
  auto login = s.request("login_microsoft");
  ASSERT_TRUE(login["ok"].get<bool>()) << login.dump();
  EXPECT_EQ(login["value"]["message"], "Sidecar Auth Initiated");
  auto signed_in = s.wait_for(
      [](const json &l) { return is_sidecar_message(l, "success") && l["payload"].value("cmd", "") == "login"; },
      std::chrono::seconds(60));
  ASSERT_TRUE(signed_in) << s.stderr_text();
  EXPECT_EQ((*signed_in)["payload"]["data"]["profile"]["name"], "molvarin_demo");
  for (const auto &l : s.lines())
    EXPECT_FALSE(l.value("event", "") == "sidecar-terminated") << l.dump();
  EXPECT_EQ(s.finish(), 0);
}

} // namespace
} // namespace molvarin
