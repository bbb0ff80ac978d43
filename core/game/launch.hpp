// launch_game: checks that no game runs, gathers everything the game needs for
// the current channel, and hands one launch request to the sidecar.
#pragma once

#include <cstdint>
#include <functional>

#include "sidecar_link/sidecar.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::game {

// What a launch needs from outside the data folder; tests give their own memory size.
struct LaunchEnv {
  std::function<uint64_t()> total_memory; // bytes of physical memory
  sidecar_link::SidecarManager *sidecar = nullptr;
};

LaunchEnv default_launch_env(sidecar_link::SidecarManager *sidecar);

// "Launch Initiated via Sidecar", or the first failure's text.
Result<json> launch_game(const LaunchEnv &env);

} // namespace molvarin::game
