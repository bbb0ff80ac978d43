// The game side of the sidecar: "launch", "stop" and "status".
#pragma once

#include "command_table.hpp"

namespace molvarin::sidecar_program {

void register_game_commands(CommandTable &program);

} // namespace molvarin::sidecar_program
