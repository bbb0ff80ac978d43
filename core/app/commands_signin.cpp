#include "registry.hpp"

namespace molvarin::app {

void add_signin_commands(Registry &r) {}

} // namespace molvarin::app
