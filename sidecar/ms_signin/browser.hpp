// Opens an address with the player's browser: the program named by BROWSER
// (entries separated by ':' tried in turn), else xdg-open. No shell is involved;
// the address is one argument.
#pragma once

#include <string>

#include "support/result.hpp"

namespace molvarin::signin {

Status open_in_browser(const std::string &url);

} // namespace molvarin::signin
