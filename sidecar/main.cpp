// launcher-sidecar: JSON commands on standard input, JSON messages on standard output.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "game_commands.hpp"
#include "program.hpp"

int main() {
  using namespace molvarin::sidecar_program;
  // A reader that went away must not kill us (nor, inherited, the game).
  ::signal(SIGPIPE, SIG_IGN);
  Program program;
  register_game_commands(program);
#ifdef MOLVARIN_SIDECAR_SIGNIN
  register_signin(program);
#endif
  int code = run(program, std::cin);
  shutdown(program);
  std::fflush(nullptr);
  // Every command thread has been joined; _exit leaves a running game alone.
  ::_exit(code);
}
