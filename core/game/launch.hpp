// launch_game: checks that no game runs, gathers everything the game needs for
// the current channel, and hands one launch request to the sidecar.
#pragma once

#include <cstdint>
#include <functional>

#include "game/game_exit.hpp"
#include "sidecar_link/sidecar.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::game {

// What a launch needs from outside the data folder; tests give their own memory size.
struct LaunchEnv {
  std::function<uint64_t()> total_memory; // bytes of physical memory
  sidecar_link::SidecarManager *sidecar = nullptr;
  GameRuns *runs = nullptr; // told which instance started; none records nothing
};

LaunchEnv default_launch_env(sidecar_link::SidecarManager *sidecar, GameRuns *runs);

// Done once the launch request is written to the sidecar; else the first failure's text.
Status launch_game(const LaunchEnv &env);

} // namespace molvarin::game
