#include "game/process.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "game/game_exit.hpp"
#include "game/pid_lock.hpp"
#include "modpack/channel.hpp"
#include "store/log.hpp"
#include "store/settings.hpp"
#include "support/files/fs.hpp"
#include "support/protocol/sidecar_protocol.hpp"
#include "support/system/system.hpp"

namespace molvarin::game {

namespace {

// The result points into the snapshot, so it is valid only while that vector lives unchanged.
const platform::ProcessInfo *find_pid(const std::vector<platform::ProcessInfo> &snapshot, uint32_t pid) {
  for (const auto &p : snapshot)
    if (p.pid == pid) return &p;
  return nullptr;
}

std::string joined_args(const platform::ProcessInfo &p) {
  std::string out;
  for (size_t i = 0; i < p.args.size(); i++) {
    if (i) out += ' ';
    out += p.args[i];
  }
  return out;
}

// "/a/b/" and "/a/./b" are "/a/b".
std::filesystem::path normal_dir(const std::filesystem::path &p) {
  // Normalizing leaves "/a/b/" with an empty file name, and taking the parent drops that last
  // slash. A bare root has no relative part and is kept. The work is on text alone, so symbolic
  // links are not followed.
  auto n = p.lexically_normal();
  if (n.has_relative_path() && n.filename().empty()) n = n.parent_path();
  return n;
}

// The value of --gameDir (separate or after "="), as the game reads it.
bool names_game_dir(const platform::ProcessInfo &p, const std::vector<std::filesystem::path> &game_dirs) {
  static const std::string kFlag = "--gameDir";
  for (size_t i = 0; i < p.args.size(); i++) {
    std::string value;
    if (p.args[i] == kFlag && i + 1 < p.args.size())
      value = p.args[i + 1];
    else if (p.args[i].rfind(kFlag + "=", 0) == 0)
      value = p.args[i].substr(kFlag.size() + 1);
    else
      continue;
    std::filesystem::path dir = fs::path_from_utf8(value);
    if (!dir.is_absolute()) continue;
    for (const auto &ours : game_dirs)
      if (normal_dir(dir) == ours) return true;
  }
  return false;
}

// By its id, never its name: another copy of the launcher runs a sidecar of
// the same name, and its game is not ours to report or stop.
bool started_by_our_sidecar(const platform::ProcessInfo &p, std::optional<uint32_t> our_sidecar) {
  return our_sidecar && p.parent != 0 && p.parent == *our_sidecar;
}

std::optional<uint32_t> sidecar_pid(sidecar_link::SidecarManager *sidecar) {
  return sidecar ? sidecar->pid() : std::nullopt;
}

} // namespace

bool is_java_name(std::string_view name) {
  // Only ASCII letters lower-case to j, a or v, so ASCII folding finds exactly
  // what full Unicode lower-casing would.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return lower.find("java") != std::string::npos;
}

std::vector<std::filesystem::path> our_game_dirs() {
  auto config = store::load_settings();
  if (!config.ok()) return {};
  std::vector<std::filesystem::path> dirs;
  for (auto c : {modpack::Channel::Stable, modpack::Channel::Beta, modpack::Channel::Event}) {
    auto dir = modpack::instance_dir(*config, c);
    if (!dir.ok()) return {};
    std::error_code ec;
    auto abs = std::filesystem::absolute(*dir, ec);
    if (!ec) dirs.push_back(normal_dir(abs));
    // The game runs in the folder a link at the install path leads to.
    if (auto real = modpack::resolved_instance_dir(*config, c);
        real.ok() && (ec || normal_dir(*real) != normal_dir(abs)))
      dirs.push_back(normal_dir(*real));
  }
  return dirs;
}

std::optional<uint32_t> find_game_process(const std::vector<platform::ProcessInfo> &snapshot,
                                          const std::vector<std::filesystem::path> &game_dirs,
                                          std::optional<uint32_t> our_sidecar) {
  static const char *const kMarkers[] = {"minecraft", "forge", "fabric", "KnotClient"};
  for (const auto &p : snapshot) {
    if (!is_java_name(p.name)) continue;
    std::string cmd = joined_args(p);
    bool marked = false;
    for (const char *m : kMarkers)
      marked = marked || cmd.find(m) != std::string::npos;
    if (marked && (names_game_dir(p, game_dirs) || started_by_our_sidecar(p, our_sidecar))) return p.pid;
  }
  return std::nullopt;
}

bool is_live_game_pid(const std::vector<platform::ProcessInfo> &snapshot, uint32_t pid) {
  const auto *p = find_pid(snapshot, pid);
  return p && is_java_name(p->name);
}

std::optional<uint32_t> live_locked_pid(const std::vector<platform::ProcessInfo> &snapshot) {
  auto pid = read_pid_lock();
  if (!pid) return std::nullopt;
  if (is_live_game_pid(snapshot, *pid)) return pid;
  clear_pid_lock();
  return std::nullopt;
}

void kill_game_native(std::optional<uint32_t> our_sidecar) {
  auto snapshot = platform::process_snapshot();
  if (auto locked = read_pid_lock()) {
    // An id now held by something that is not Java belongs to another program.
    if (is_live_game_pid(snapshot, *locked)) {
      store::append_launcher_log("Killing locked process (PID: " + std::to_string(*locked) + ")...");
      platform::kill_process_forced(*locked);
      clear_pid_lock();
      return;
    }
    store::append_launcher_log("Lock file PID process not found. Cleaning up lock.");
    clear_pid_lock();
  }
  if (auto found = find_game_process(snapshot, our_game_dirs(), our_sidecar); found && find_pid(snapshot, *found)) {
    store::append_launcher_log("Found native game process by heuristic (PID: " + std::to_string(*found) +
                               "). Killing...");
    platform::kill_process_forced(*found);
  }
}

std::optional<uint32_t> running_game_pid(sidecar_link::SidecarManager *sidecar) {
  auto snapshot = platform::process_snapshot();
  auto pid = live_locked_pid(snapshot);
  if (!pid) pid = find_game_process(snapshot, our_game_dirs(), sidecar_pid(sidecar));
  return pid;
}

void stop_game(sidecar_link::SidecarManager *sidecar, GameRuns *runs) {
  store::append_launcher_log("Command: stop_game called manually");
  // The player's own stop is not a crash, whatever code the game ends with.
  if (runs) runs->stop_requested();
  if (auto s = sidecar_link::send_to_sidecar(sidecar, sidecar_protocol::command(sidecar_protocol::kStop)); s.ok())
    store::append_launcher_log("Sidecar stop command sent.");
  else
    store::append_launcher_log("Sidecar stop command failed (might be disconnected): " + s.error());
  // What the kill throws is handed back to the caller (the command answers with an error).
  std::exception_ptr failed;
  std::thread([&failed, ours = sidecar_pid(sidecar)] {
    try {
      kill_game_native(ours);
    } catch (...) { failed = std::current_exception(); }
  }).join();
  if (failed) std::rethrow_exception(failed);
}

} // namespace molvarin::game
