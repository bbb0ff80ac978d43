/*
 * Keeps the game's process id in a small text file, so it can still be found after the launcher
 * restarts. The path is resolved afresh on each read, write or delete, and none of these returns
 * an error: a failed read looks like no lock.
 */
#include "game/pid_lock.hpp"

#include <string>

#include "store/datadir.hpp"
#include "store/log.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::game {

namespace {

constexpr const char *kLockName = "game_pid.lock";

Result<std::filesystem::path> lock_path() {
  TRY_ASSIGN(std::filesystem::path dir, store::config_dir());
  return dir / kLockName;
}

} // namespace

std::optional<uint32_t> parse_pid_lock_text(std::string_view text) {
  if (!fs::is_valid_utf8(text)) return std::nullopt;
  return text::parse_u32(text::trim(text));
}

std::optional<uint32_t> read_pid_lock() {
  auto path = lock_path();
  if (!path.ok()) return std::nullopt;
  auto text = fs::read_file(*path);
  if (!text.ok()) return std::nullopt;
  return parse_pid_lock_text(*text);
}

void write_pid_lock(uint32_t pid) {
  store::append_launcher_log("Sidecar reported PID: " + std::to_string(pid));
  auto path = lock_path();
  if (!path.ok()) {
    store::append_launcher_log("Failed to save PID lock: " + path.error());
    return;
  }
  // The atomic replacement keeps a reader from seeing a half-written number, which could name
  // another process.
  if (auto s = fs::write_file_atomic(*path, std::to_string(pid)); !s.ok())
    store::append_launcher_log("Failed to save PID lock: " + s.error());
}

void clear_pid_lock() {
  auto path = lock_path();
  if (!path.ok()) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

} // namespace molvarin::game
