#include "registry.hpp"

namespace molvarin::app {

void add_game_commands(Registry &r) {}

} // namespace molvarin::app
