#include "registry.hpp"

namespace molvarin::app {

void add_modpack_commands(Registry &r) {}

} // namespace molvarin::app
