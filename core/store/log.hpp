// The launcher log: one file per session, earlier sessions archived for 14 days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/datadir.hpp"

namespace molvarin::store {

// Start-of-session steps; the first failure ends them and is returned.
Status init_launcher_log(clock::SystemTime now);
Status init_launcher_log();

// Best effort: appends "[RUST] " + message to the active log; never fails the caller.
void append_launcher_log(std::string_view message);
// Appends one whole line (a line feed is added) to the given log file, best effort.
void append_log_line(const stdfs::path &log, std::string_view line);

// Blanks members whose key (ASCII lower-cased) holds "token", "authorization" or "secret".
void redact(json &value);
void redact(ordered_json &value);

// The active log as text (strict UTF-8); none when there is no log yet.
Result<std::optional<std::string>> read_launcher_log();
// Its last limit_bytes bytes, invalid UTF-8 replaced (a character cut at the
// start shows as one replacement character); none without a log.
Result<std::optional<std::string>> read_launcher_log_tail(uint64_t limit_bytes);
// The folder of the active log, for the pages to show the whole file in the file manager.
std::filesystem::path launcher_log_folder();

} // namespace molvarin::store
