// The game side of the sidecar: "launch", "stop" and "status".
#pragma once

#include "program.hpp"

namespace molvarin::sidecar_program {

void register_game_commands(Program &program);

} // namespace molvarin::sidecar_program
