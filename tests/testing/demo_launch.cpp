/*
 * Prepares a demo install through one-shot invoke calls, then launches it in a headless session
 * and waits for the sidecar's report.
 */
#include "testing/demo_launch.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace molvarin::testing {

bool is_sidecar_message(const json &line, const std::string &type) {
  return line.value("event", "") == "sidecar-message" && line["payload"].is_object() &&
         line["payload"].value("type", "") == type;
}

void install_demo_pack_and_sign_in(const std::filesystem::path &pack, const EnvChanges &env) {
  // config is a string that holds JSON, not a nested object, hence the inner dump().
  ASSERT_EQ(invoke("save_config", json{{"config", json{{"install_path", pack.string()}}.dump()}}, env).exit_code, 0);
  auto installed = invoke("download_modpack", json::object(), env);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  std::string token = R"({"mclc":{"access_token":"demo-token-XYZ","client_token":"c"},)"
                      R"("profile":{"id":"5f1c3a2e8d4b4c7a9e210b6f4d2a7c11","name":"yukimi","skins":[],"capes":[]}})";
  ASSERT_EQ(invoke("save_auth_info", json{{"tokenData", token}}, env).exit_code, 0);
}

std::optional<json> launch_and_wait(HeadlessSession &session) {
  EXPECT_EQ(session.request("launch_game")["value"], "Launch Initiated via Sidecar");
  // An error message ends the wait at once instead of after 180 seconds, so the caller must check
  // which type came; nullopt means time ran out or the output closed.
  return session.wait_for(
      [](const json &l) { return is_sidecar_message(l, "game_pid") || is_sidecar_message(l, "error"); },
      std::chrono::seconds(180));
}

} // namespace molvarin::testing
