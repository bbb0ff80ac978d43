// game_pid.lock: the decimal process id of the running game, in the launcher
// data folder. No locking: whole-file reads, writes and deletes, last writer wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace molvarin::game {

// Surrounding white space and one leading "+" are accepted; anything else
// that is not an unsigned 32-bit decimal number is no lock.
std::optional<uint32_t> parse_pid_lock_text(std::string_view text);

// None when the folder cannot be resolved, the file is missing or unreadable,
// or its content is not a process id.
std::optional<uint32_t> read_pid_lock();
// Logs "Sidecar reported PID: N" and replaces the file; a failure is logged
// ("Failed to save PID lock: ...") rather than returned.
void write_pid_lock(uint32_t pid);
// Deletes the file; every failure is ignored.
void clear_pid_lock();

} // namespace molvarin::game
