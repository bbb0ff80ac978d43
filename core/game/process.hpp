// Knowing whether the game runs and stopping it. The game is the sidecar's
// child, so the core relies on the PID lock and a look at the process table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "game/game_exit.hpp"
#include "sidecar_link/sidecar.hpp"
#include "support/json/json.hpp"
#include "support/process/process.hpp"

namespace molvarin::game {

// The executable name contains "java", case ignored (java, javaw.exe, JAVA.EXE).
bool is_java_name(std::string_view name);

// The game folders of our instances (every channel of the configured install
// path), absolute; none when no install path is set or the settings are unreadable.
std::vector<std::filesystem::path> our_game_dirs();

// First process (in snapshot order) that is our game: a Java whose command line
// names minecraft, forge, fabric or KnotClient (case-sensitive) and that either
// passes one of `game_dirs` as its --gameDir or is a child of `our_sidecar`
// (the process id of the sidecar this run started). Another program's Java (a
// player's own server, another launcher's game, the game of another copy of
// this launcher with its own data folder) never is.
std::optional<uint32_t> find_game_process(const std::vector<platform::ProcessInfo> &snapshot,
                                          const std::vector<std::filesystem::path> &game_dirs,
                                          std::optional<uint32_t> our_sidecar);

// Whether a locked id still names the game: the snapshot holds it as a Java
// process. An id taken over by a program that is not Java is a stale lock.
bool is_live_game_pid(const std::vector<platform::ProcessInfo> &snapshot, uint32_t pid);

// The locked id if the snapshot holds it as a Java process. A missing process,
// or one whose id was reused by a program that is not Java, makes the lock
// stale: it is cleared and none is returned. None without a lock.
std::optional<uint32_t> live_locked_pid(const std::vector<platform::ProcessInfo> &snapshot);

// Lock first, then the heuristic; kills what it finds (SIGKILL) and logs it.
void kill_game_native(std::optional<uint32_t> our_sidecar);

// The game's process id: the live locked one, else what the heuristic finds
// (the sidecar, when there is one, is this run's).
std::optional<uint32_t> running_game_pid(sidecar_link::SidecarManager *sidecar);
// The player's stop: noted in runs (so the end is no crash), the sidecar's
// stop command, then kill_game_native on a fresh thread, waited for. What the
// kill throws is rethrown here.
void stop_game(sidecar_link::SidecarManager *sidecar, GameRuns *runs);

} // namespace molvarin::game
