// The game's own log (logs/latest.log of the channel's instance).
#pragma once

#include "support/json/json.hpp"

namespace molvarin::game {

// The whole log text, "Log file not found" (a success value) when there is
// none, "Install path not set" without an install path. Lines that are not
// UTF-8 are read as CP932, else with replacement characters.
Result<json> get_game_log();

} // namespace molvarin::game
