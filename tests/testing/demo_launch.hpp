// Steps the end-to-end tests share: the demo pack installed with a signed-in
// player, and a launch through a headless launcher.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/json/json.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {

// A fresh data folder and the demo community running; env() reaches both.
class DemoCommunityTest : public TempAppData {
protected:
  EnvChanges env() const {
    EnvChanges e = fake.env_changes();
    e["APPDATA"] = appdata().string();
    return e;
  }
  DemoCommunityProcess fake;
};

// A headless session's line for a sidecar message of this type.
bool is_sidecar_message(const json &line, const std::string &type);

// Sets the install path to pack, installs the demo pack there and stores an
// account (player "yukimi", access token "demo-token-XYZ"). Fails the test on the way; wrap it in
// ASSERT_NO_FATAL_FAILURE.
void install_demo_pack_and_sign_in(const std::filesystem::path &pack, const EnvChanges &env);

// Sends launch_game and waits for the sidecar's game_pid or error message.
std::optional<json> launch_and_wait(HeadlessSession &session);

} // namespace molvarin::testing
