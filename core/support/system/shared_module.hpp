// Code loaded at run time: a shared module opened once and kept for the life
// of the process (its code may still run on other threads at exit).
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace molvarin::platform {

// Opens the module (every symbol bound now, so a missing one fails here) and
// returns the address of one exported symbol; the error is the system's text.
Result<void *> load_module_symbol(const std::filesystem::path &module, const char *symbol);

} // namespace molvarin::platform
