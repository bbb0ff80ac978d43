#include "registry.hpp"

namespace molvarin::app {

void add_online_commands(Registry &r) {}

} // namespace molvarin::app
