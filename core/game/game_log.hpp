// The game's own log (logs/latest.log of the channel's instance).
#pragma once

#include <optional>
#include <string>

#include "support/result.hpp"

namespace molvarin::game {

// The whole log text, none when there is no log; "Install path not set"
// without an install path. Lines that are not UTF-8 are read as CP932, else
// with replacement characters.
Result<std::optional<std::string>> read_game_log();

} // namespace molvarin::game
