// Starting and watching other programs, and the system's process table. One
// .cpp per platform, chosen by CMake.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files/unique_fd.hpp"
#include "support/result.hpp"

namespace molvarin::platform {

// Starting a program: one set of options and one call, which every other way
// of starting a child below is built on. Never through a shell.
enum class StdStream { Null, Pipe, Inherit };

struct LaunchOptions {
  std::optional<std::filesystem::path> cwd;            // the launcher's own when unset
  std::optional<std::vector<std::string>> environment; // "NAME=value" entries; ours when unset
  StdStream in = StdStream::Null, out = StdStream::Pipe, err = StdStream::Pipe;
  bool search_path = false; // a program name without a slash is looked up on PATH
  bool new_session = false; // its own session: a terminal's signals never reach it
  bool new_group = false;   // its own process group, so a kill reaches what it starts
  // Left to run on its own: the one reaping thread (see stop_reaping) waits
  // for its end, so it never lingers as a zombie. Otherwise the caller waits.
  bool reap_in_background = false;
  int report_fd = -1; // ours, handed to the child as its fd 3 (a server's "ready" channel)
};

struct LaunchedProcess {
  int pid = -1;
  fs::UniqueFd in, out, err; // our ends of the piped streams
};

// Fails with the system's text (a missing program or working folder included).
Result<LaunchedProcess> launch_process(const std::filesystem::path &program, const std::vector<std::string> &args,
                                       const LaunchOptions &options);

// A child process run to its end with both output streams captured.
struct RunOptions {
  std::optional<std::filesystem::path> cwd;         // the launcher's own when unset
  std::optional<std::chrono::milliseconds> timeout; // none: wait for ever
  // Looked at a few times a second: once true, the program (and whatever it
  // started) is killed and the call returns with cancelled set.
  const std::atomic<bool> *cancelled = nullptr;
};

struct RunOutput {
  int exit_code = -1;     // -1 when ended by a signal
  bool timed_out = false; // killed (with everything it started) after the time limit
  bool cancelled = false; // killed because options.cancelled became true
  std::string out;
  std::string err;
};

// Fails with the system's text when the program cannot be started.
Result<RunOutput> run_captured(const std::filesystem::path &exe, const std::vector<std::string> &args,
                               const RunOptions &options = {});

// One entry of a process snapshot.
struct ProcessInfo {
  uint32_t pid = 0;
  std::string name;              // executable file name, e.g. "java"
  std::vector<std::string> args; // command line, program name first
  uint32_t parent = 0;           // parent's id; 0 when unknown
};

// A fresh listing of every process the system shows us (never cached).
std::vector<ProcessInfo> process_snapshot();

// Forced termination (no chance to clean up), waiting up to 5 s for the end;
// the outcome is not reported.
void kill_process_forced(uint32_t pid);

// What a child with piped standard streams reports, in order per stream; the
// end of the process comes after all of its output.
struct ProcessEvent {
  enum class Kind { Stdout, Stderr, Terminated } kind;
  std::string bytes;         // Stdout / Stderr
  std::optional<int> code;   // Terminated: exit code, absent when killed by a signal
  std::optional<int> signal; // Terminated: the signal that ended it
};

// A child process with piped standard input, output and error. Writing (any
// thread, callers serialise) and reading events (one thread) may overlap.
class PipedChild {
public:
  virtual ~PipedChild() = default;
  // The child's process id, as the system gave it at the start.
  virtual uint32_t pid() const = 0;
  // Writes all bytes; fails with the system's error text (a closed pipe
  // gives "Broken pipe (os error 32)").
  virtual Status write_all(std::string_view bytes) = 0;
  // Blocks for the next event; nullopt once the process has ended and been
  // reported, or once stop_reading was called.
  virtual std::optional<ProcessEvent> next_event() = 0;
  // Closes our end of its standard input: the child reads the end of it.
  // Later writes fail.
  virtual void close_input() = 0;
  // From any thread: next_event returns nullopt from now on, at once, even
  // while the child runs and holds its output open.
  virtual void stop_reading() = 0;
};

// Starts exe without arguments, in our environment and working folder.
// Fails with the system's error text.
Result<std::shared_ptr<PipedChild>> spawn_piped(const std::filesystem::path &exe);

// Ends the thread that reaps the programs started with reap_in_background,
// joining it; those still running are left to the system. A later start
// begins it anew.
void stop_reaping();

} // namespace molvarin::platform
