#include "launch_flow.hpp"

namespace molvarin::sidecar_program {

struct PreparedGame {};

Result<std::shared_ptr<PreparedGame>> prepare_game(const LaunchRequest &, const PrepareHooks &) {
  return err("Starting the game is not available in this build yet");
}

LaunchPlan plan_launch(const PreparedGame &, const LaunchRequest &req, const Account &) {
  return LaunchPlan{platform::ChildSpec{req.java, {}, req.game_dir}, ""};
}

} // namespace molvarin::sidecar_program
