// The one sidecar process of a launcher run: its start, the command channel
// to it, and the reader that logs and forwards everything it prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "support/events.hpp"
#include "support/json/json.hpp"
#include "support/process/process.hpp"
#include "support/result.hpp"

namespace molvarin::sidecar_link {

class EventSink;

// The sidecar's executable, as the launcher starts it from its own folder.
inline constexpr const char *kSidecarName = "launcher-sidecar";

// Shared by every command; holds the sidecar's handle once the start succeeded,
// and the reader threads it started, which shutdown joins.
class SidecarManager {
public:
  SidecarManager();
  // Shuts down.
  ~SidecarManager();
  SidecarManager(const SidecarManager &) = delete;
  SidecarManager &operator=(const SidecarManager &) = delete;

  // See send_to_sidecar.
  Status send(const json &command);
  // Keeps the child for writing; an earlier one is dropped without being
  // stopped (its reader, if any, runs on until shutdown).
  void attach(std::shared_ptr<platform::PipedChild> child);
  bool running() const;
  // The process id of the sidecar this run started; none before the start.
  std::optional<uint32_t> pid() const;
  // Runs `read` on a thread of its own, owned here; `child` is the process it
  // reads. Fails when no thread can be started or after shutdown.
  Status start_reader(std::shared_ptr<platform::PipedChild> child, std::function<void()> read);

  // Closes the sidecar's standard input (it then ends, as at the end of a
  // run), gives its reader a short time to read the end, stops it if it has
  // not, and joins it. The sink is detached; later sends fail.
  void shutdown();

  // Where the reader delivers events; detached at shutdown so nothing reaches
  // a host that no longer exists.
  std::shared_ptr<EventSink> sink() const { return sink_; }

private:
  struct Reading;
  mutable std::mutex mu_;
  std::shared_ptr<platform::PipedChild> child_;
  std::shared_ptr<EventSink> sink_;
  std::vector<std::unique_ptr<Reading>> readers_;
  bool shut_ = false;
};

// Writes the command as one line (compact JSON, members in ascending key
// order, then a line feed) in one uninterrupted write. Fails with "Sidecar not
// running" (no manager, or no sidecar started) or "Failed to write to sidecar: " + error.
Status send_to_sidecar(SidecarManager *manager, const json &command);

struct ReaderHooks {
  // Called for every {"type":"game_pid","pid":N} line with the low 32 bits of N.
  std::function<void(uint32_t)> on_game_pid;
  // Called for every {"type":"game_exited"} line with its code and signal; a
  // payload it returns goes to the pages as "game-crashed" after the message.
  std::function<std::optional<ordered_json>(std::optional<int> code, std::optional<int> signal)> on_game_exited;
};

// Starts `launcher-sidecar` from the launcher's own folder and the reader
// thread that serves it. Fails with "Failed to create sidecar command: ..." or
// "Failed to spawn sidecar: ..."; the caller reports it.
// Events (sidecar-message and the others) go out through emit.
Status start_sidecar(SidecarManager &manager, EmitEvent emit, ReaderHooks hooks);
// The same with an explicit executable.
Status start_sidecar_at(SidecarManager &manager, EmitEvent emit, const std::filesystem::path &exe, ReaderHooks hooks);

} // namespace molvarin::sidecar_link
