// The one sidecar process of a launcher run: its start, the command channel
// to it, and the reader that logs and forwards everything it prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "support/host.hpp"
#include "support/json.hpp"
#include "support/platform.hpp"
#include "support/result.hpp"

namespace molvarin::sidecar {

class EventSink;

// Shared by every command; holds the sidecar's handle once the start succeeded.
class SidecarManager {
public:
  SidecarManager();
  ~SidecarManager();
  SidecarManager(const SidecarManager &) = delete;
  SidecarManager &operator=(const SidecarManager &) = delete;

  // See send_to_sidecar.
  Status send(const json &command);
  // Keeps the child for writing; an earlier one is dropped without being stopped.
  void attach(std::shared_ptr<platform::PipedChild> child);
  bool running() const;

  // Where the reader delivers events; detached when the manager goes away so a
  // reader that outlives the run never reaches a host that no longer exists.
  std::shared_ptr<EventSink> sink() const { return sink_; }

private:
  mutable std::mutex mu_;
  std::shared_ptr<platform::PipedChild> child_;
  std::shared_ptr<EventSink> sink_;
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
Status start_sidecar(SidecarManager &manager, Host &host, ReaderHooks hooks);
// The same with an explicit executable.
Status start_sidecar_at(SidecarManager &manager, Host &host, const std::filesystem::path &exe, ReaderHooks hooks);

} // namespace molvarin::sidecar
