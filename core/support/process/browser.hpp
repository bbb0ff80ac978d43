// Opening an address with the player's browser: the programs named by
// BROWSER (a list, separated as PATH is), tried in turn, else the system's
// own way (xdg-open on Linux, the shell's "open" verb on Windows). Never
// through a shell; the address is one argument, and only a web address is
// ever handed on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace molvarin::platform {

// An http or https address with a host and nothing a program could read as
// more than one argument or as an option (no spaces, no control characters).
bool is_browser_address(std::string_view url);

// The entries of a BROWSER list in order, empty ones left out.
std::vector<std::string> browser_programs(std::string_view list, char separator);

// ':' on Linux, ';' on Windows: the separator of PATH and of BROWSER.
char path_list_separator();

// Why this program would run through the system's shell (on Windows a batch
// file, which CreateProcess hands to cmd.exe, where "&" in an address ends
// the command), or nothing when it starts on its own.
std::optional<std::string> runs_through_a_shell(const std::string &program);

// Fails with every program's failure, or at once for an address that is not
// a web address.
Status open_in_browser(const std::string &url);

// The system's own way when BROWSER names nothing (one per platform).
Status open_with_system_browser(const std::string &url);

} // namespace molvarin::platform
