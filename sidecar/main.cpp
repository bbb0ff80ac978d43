// launcher-sidecar: JSON commands on standard input, JSON messages on standard output.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "command_table.hpp"
#include "game_session.hpp"
#include "support/system/system.hpp"

int main() {
  using namespace molvarin::sidecar_program;
  // A reader that went away must not kill us (nor, inherited, the game).
  molvarin::platform::survive_closed_pipes();
  CommandTable program;
  register_game_commands(program);
  register_signin(program);
  int code = run(program, std::cin);
  shutdown(program);
  std::fflush(nullptr);
  // Every command thread has been joined; _Exit leaves a running game alone.
  std::_Exit(code);
}
