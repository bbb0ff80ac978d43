// The "launch" command as the core sends it, read strictly.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "support/json/json.hpp"

namespace molvarin::sidecar_program {

struct GameWindow {
  bool fullscreen = false;
  std::optional<std::string> width, height; // decimal text
};

struct LaunchRequest {
  std::filesystem::path game_dir; // absolute
  std::filesystem::path java;
  std::string version; // game version, e.g. "1.20.1"
  std::string loader;  // "forge", "fabric", "neoforge" or empty
  std::vector<std::string> jvm_args;
  std::string memory_max, memory_min; // e.g. "4096M"
  Account account;
  std::optional<std::filesystem::path> forge_installer;
  std::optional<std::string> version_custom; // loader profile id
  std::optional<GameWindow> window;
};

// Errors name the member at fault, e.g. "Invalid launch request: gameDir must be an absolute path".
Result<LaunchRequest> parse_launch_request(const json &command);

} // namespace molvarin::sidecar_program
