// The sign-in against the demo community's stand-ins, as `scripts/run --demo` uses them.
#include <gtest/gtest.h>

#include <chrono>

#include "kept_token.hpp"
#include "ms_signin/service.hpp"
#include "ms_signin/session.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::signin {
namespace {

// Runs a whole sign-in and one renewal through SigninService against a demo community process. The
// addresses that process reports go into the environment, and the test browser, set to "click",
// takes the player's part. The stored session is then rewritten to end soon, so that asking for a
// launch token has to renew it.
class DemoSignin : public molvarin::testing::TempAppData {};

TEST_F(DemoSignin, OneClickSignInThenRenewal) {
  molvarin::testing::DemoCommunityProcess demo;
  for (const char *k : {"MOLVARIN_MS_CLIENT_ID", "MOLVARIN_MS_AUTH_URL", "MOLVARIN_XBL_URL", "MOLVARIN_XSTS_URL",
                        "MOLVARIN_MC_SERVICES_URL"})
    ASSERT_TRUE(demo.env.count(k)) << k << " missing from the ready line";
  // Declared after the demo process and before the service, so the variables outlast the service
  // and the process outlasts both.
  std::vector<std::unique_ptr<molvarin::testing::ScopedEnv>> env;
  for (const auto &[k, v] : demo.env)
    env.push_back(std::make_unique<molvarin::testing::ScopedEnv>(k, v));
  env.push_back(std::make_unique<molvarin::testing::ScopedEnv>("BROWSER", MOLVARIN_TEST_BROWSER_EXE));
  env.push_back(std::make_unique<molvarin::testing::ScopedEnv>("MOLVARIN_TEST_BROWSER", "click"));

  std::vector<json> messages;
  std::mutex mu;
  // The callback holds messages and mu by reference, so both are declared before the service and
  // destroyed after it.
  SigninService service([&](const json &m) {
    std::lock_guard l(mu);
    // The start message (with the address) comes first; the outcomes are counted here.
    if (m.value("type", "") != "login_started") messages.push_back(m);
  });
  service.login();
  service.wait_idle();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(messages[0]["type"], "success") << messages[0].dump();
  EXPECT_EQ(messages[0]["data"]["profile"]["name"], "molvarin_demo");
  std::string first = messages[0]["data"]["mclc"]["access_token"];
  std::string uuid = messages[0]["data"]["mclc"]["uuid"];

  // The session sits in the data folder's config folder, where the core's logout finds it.
  auto file = data_dir() / "config" / "sidecar_session.json";
  auto s = load_session(file);
  ASSERT_TRUE(s);
  const std::string before = kept_refresh_token(*s);
  EXPECT_FALSE(before.empty());
  // Leaves the game token 30 s to live: not over yet, but close enough to its end that a renewal
  // is expected.
  s->expires_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      30;
  ASSERT_TRUE(store_session(file, *s).ok());
  auto token = service.token_for_launch(uuid, first);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_NE(*token, first);
  // The renewal reports through the same callback, as one more message after the success.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["type"], "token_update");
  EXPECT_NE(kept_refresh_token(*load_session(file)), before);
}

} // namespace
} // namespace molvarin::signin
