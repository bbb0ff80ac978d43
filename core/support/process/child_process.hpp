// A long-running child with arguments, a working folder and both output
// streams piped to us (the game): its id at once, its output as it comes,
// a polite stop and a forced one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "support/result.hpp"

namespace molvarin::platform {

struct ChildCommand {
  std::filesystem::path exe;     // run as is, never through a shell
  std::vector<std::string> args; // without the program name
  std::optional<std::filesystem::path> cwd;
};

class WatchedChild {
public:
  // Standard input reads from /dev/null. Fails with the system's error text
  // (a missing program, a missing working folder).
  static Result<std::unique_ptr<WatchedChild>> spawn(const ChildCommand &command);
  ~WatchedChild();
  WatchedChild(const WatchedChild &) = delete;
  WatchedChild &operator=(const WatchedChild &) = delete;

  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  // One reading thread: output chunks in order per stream, then Terminated
  // (after both streams closed), then nullopt.
  std::optional<ProcessEvent> next_event();
  // From any thread: next_event returns nullopt from now on, at once; the
  // child runs on and is no longer waited for.
  void stop_watching();
  // Signals that never reach a process that has already been reaped.
  void terminate(); // SIGTERM
  void kill();      // SIGKILL

private:
  struct Streams; // the platform's pipes
  WatchedChild(int pid, std::unique_ptr<Streams> streams);
  void signal(int sig);
  int pid_;
  std::unique_ptr<Streams> streams_;
  std::mutex mu_;
  bool reaped_ = false;
};

} // namespace molvarin::platform
