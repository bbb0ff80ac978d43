// From a launch request to the command line of the game: the version, its
// files, the Java check, then the arguments.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "support/process/child_process.hpp"

namespace molvarin::sidecar_program {

struct PrepareHooks {
  std::function<void(size_t done, size_t total)> progress; // files, not bytes
  std::function<void(const std::string &)> log;
  const std::atomic<bool> *cancelled = nullptr;
};

// Everything the launch needs once the files are in place.
struct PreparedGame;

// Resolves the version and brings every file in place. Errors are texts a player understands.
Result<std::shared_ptr<PreparedGame>> prepare_game(const LaunchRequest &req, const PrepareHooks &hooks);

struct LaunchPlan {
  platform::ChildCommand command;
  std::string logged_command;     // the access token shown as [redacted]
  std::vector<std::string> notes; // for the sidecar log
};

LaunchPlan plan_launch(const PreparedGame &game, const LaunchRequest &req, const Account &account);

} // namespace molvarin::sidecar_program
