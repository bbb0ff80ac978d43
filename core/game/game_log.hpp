// The game's own log (logs/latest.log of the channel's instance).
#pragma once

#include "support/json/json.hpp"

namespace molvarin::game {

// The whole log text, "Log file not found" (a success value) when there is
// none, "Install path not set" without an install path.
Result<json> get_game_log();

} // namespace molvarin::game
