// Sign-in through the built launcher-sidecar's standard streams: the login
// command, the renewal before a launch, and what never reaches a log.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_identity.hpp"
#include "kept_token.hpp"
#include "ms_signin/session.hpp"
#include "sidecar_fixture.hpp"
#include "sidecar_program/sidecar_driver.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::signin {
namespace {

using namespace std::chrono_literals;
using molvarin::testing::FakeIdentity;
using molvarin::testing::is_type;
using molvarin::testing::SidecarDriver;

TEST_F(SidecarSignin, LoginCommandRunsTheWholeChainAndLeaksNoSecret) {
  FakeIdentity fake;
  fake.start();
  auto env = base_env();
  env["MOLVARIN_MS_CLIENT_ID"] = "test-client";
  env["MOLVARIN_MS_AUTH_URL"] = fake.ms_url();
  env["MOLVARIN_XBL_URL"] = fake.xbl_url();
  env["MOLVARIN_XSTS_URL"] = fake.xsts_url();
  env["MOLVARIN_MC_SERVICES_URL"] = fake.mc_url();
  SidecarDriver s(env);
  s.send(json{{"cmd", "login"}});
  auto done = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "success"); }, 30s);
  ASSERT_TRUE(done);
  ASSERT_TRUE(is_type(*done, "success")) << done->dump();
  EXPECT_EQ((*done)["cmd"], "login");
  EXPECT_EQ((*done)["data"]["mclc"]["access_token"], fake.game_token());
  EXPECT_EQ((*done)["data"]["profile"]["id"], FakeIdentity::kUuid);
  EXPECT_EQ(done->dump().find("CANARY-refresh"), std::string::npos);
  auto t = fake.token_requests();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].count("client_secret"), 0u);

  EXPECT_EQ(molvarin::testing::mode_bits(session_file()) & 0777, molvarin::testing::kOwnerOnlyFileMode);
  EXPECT_EQ(s.finish(), 0);
  std::string printed = printed_without_auth_data(s);
  EXPECT_EQ(printed.find("CANARY"), std::string::npos) << printed;
  std::string log = sidecar_log();
  EXPECT_NE(log.find("Sign-in succeeded for Yukimi_dev"), std::string::npos) << log;
  EXPECT_EQ(log.find("CANARY"), std::string::npos) << log;
}

// The client id is set but empty, and the provider's address is a local port where no provider was
// started. The error has to name the client id, which shows that the cause was found before a
// connection was tried.
TEST_F(SidecarSignin, LoginWithoutClientIdFailsAtOnce) {
  auto env = base_env();
  env["MOLVARIN_MS_CLIENT_ID"] = "";
  env["MOLVARIN_MS_AUTH_URL"] = "http://127.0.0.1:1";
  SidecarDriver s(env);
  s.send(json{{"cmd", "login"}});
  auto e = s.wait_type("error", 10s);
  ASSERT_TRUE(e);
  EXPECT_NE((*e)["message"].get<std::string>().find("クライアントID"), std::string::npos) << e->dump();
}

TEST_F(SidecarDemoLaunch, TokenNearItsEndIsRenewedBeforeTheGameStarts) {
  SidecarDriver s(env);
  s.send(json{{"cmd", "login"}});
  auto login = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "success"); }, 30s);
  ASSERT_TRUE(login && is_type(*login, "success")) << (login ? login->dump() : "no answer");
  std::string old_token = (*login)["data"]["mclc"]["access_token"];
  std::string uuid = (*login)["data"]["mclc"]["uuid"];

  auto session = load_session(session_file());
  ASSERT_TRUE(session);
  session->expires_at = now_s() + 120; // inside the renewal margin
  ASSERT_TRUE(store_session(session_file(), *session).ok());

  s.send(launch_request(old_token, uuid));
  auto started = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "game_pid"); }, 120s);
  ASSERT_TRUE(started && is_type(*started, "game_pid")) << (started ? started->dump() : "no answer");
  auto msgs = s.messages();
  auto update = std::find_if(msgs.begin(), msgs.end(), [](const json &m) { return is_type(m, "token_update"); });
  auto pid = std::find_if(msgs.begin(), msgs.end(), [](const json &m) { return is_type(m, "game_pid"); });
  ASSERT_NE(update, msgs.end()) << "no token_update";
  EXPECT_LT(update - msgs.begin(), pid - msgs.begin()) << "token_update came after the game started";
  std::string new_token = (*update)["data"]["mclc"]["access_token"];
  EXPECT_NE(new_token, old_token);
  EXPECT_EQ((*update)["data"]["profile"]["id"], uuid);

  // The game got the renewed token.
  auto record = tmp() / "game" / "fake-game-launch.json";
  for (int i = 0; i < 300 && !std::filesystem::exists(record); i++)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(std::filesystem::exists(record));
  json launched = json::parse(molvarin::testing::read_text(record));
  auto args = launched["args"].get<std::vector<std::string>>();
  auto at = std::find(args.begin(), args.end(), "--accessToken");
  ASSERT_NE(at, args.end());
  ASSERT_NE(at + 1, args.end());
  EXPECT_EQ(*(at + 1), new_token);

  s.send(json{{"cmd", "stop"}});
  s.wait_type("game_exited", 30s);
  s.finish();
  std::string printed = printed_without_auth_data(s) + sidecar_log();
  EXPECT_EQ(printed.find(new_token), std::string::npos) << "renewed token leaked";
  EXPECT_EQ(printed.find(old_token), std::string::npos) << "old token leaked";
  std::string refresh = kept_refresh_token(*load_session(session_file()));
  ASSERT_FALSE(refresh.empty());
  EXPECT_EQ(printed.find(refresh), std::string::npos);
}

// The session is written by hand: it expired ten seconds ago and its refresh token was never
// issued by the demo provider. With no valid game token to fall back on, the launch has to stop
// with an error.
TEST_F(SidecarDemoLaunch, RefusedRenewalClearsTheSessionAndStopsTheLaunch) {
  Session s0;
  s0.refresh_token = "CANARY-refresh-unknown";
  s0.access_token = "CANARY-game-expired";
  s0.expires_at = now_s() - 10;
  s0.client_token = "ct";
  s0.profile.id = "6d6f6c766172696e64656d6f706c6179";
  s0.profile.name = "molvarin_demo";
  ASSERT_TRUE(store_session(session_file(), s0).ok());
  SidecarDriver s(env);
  // The token in the request carries the CANARY mark too, so the one search at the end covers the
  // refresh token, the stored game token and the requested one.
  s.send(launch_request("CANARY-request-token", s0.profile.id));
  auto end = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "game_pid"); }, 120s);
  ASSERT_TRUE(end);
  ASSERT_TRUE(is_type(*end, "error")) << end->dump();
  std::string text = (*end)["message"];
  EXPECT_NE(text.find("もう一度"), std::string::npos) << text;
  EXPECT_NE(text.find("invalid_grant"), std::string::npos) << text;
  // A refusal is final, so the session is removed; keeping it would repeat the same refused
  // renewal at the next launch.
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  s.finish();
  std::string printed = printed_without_auth_data(s) + sidecar_log();
  EXPECT_EQ(printed.find("CANARY"), std::string::npos) << printed;
}

} // namespace
} // namespace molvarin::signin
