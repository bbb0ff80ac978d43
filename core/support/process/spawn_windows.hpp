// What the Windows process calls share: CreateProcessW (never through a
// shell) with exactly the standard handles it should inherit (the handle list
// of STARTUPINFOEX), a job object for whatever the program starts, and
// overlapped reads of its output and error from one thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "support/result.hpp"
#include "support/system/win32.hpp"

namespace molvarin::platform::windows {

// Given: a handle the caller made (inheritable), in SpawnRequest::given.
enum class Stream { Null, Pipe, Inherit, Given };

struct SpawnRequest {
  std::filesystem::path program; // a path, or a name looked up on PATH when search_path is set
  std::vector<std::string> args; // without the program name
  std::optional<std::filesystem::path> cwd;
  std::optional<std::vector<std::string>> environment; // "NAME=value" entries; ours when unset
  Stream in = Stream::Null, out = Stream::Pipe, err = Stream::Pipe;
  HANDLE given[3] = {nullptr, nullptr, nullptr}; // standard input, output and error for Stream::Given
  bool search_path = false;
  bool detached = false; // no console, its own process group: our console's Ctrl+C never reaches it
  // In a job object of its own, so a kill reaches everything it starts;
  // kill_on_close also ends them all when the last handle to the job closes.
  bool job = false;
  bool kill_on_close = false;
};

// An overlapped read end of a child's output pipe: one read outstanding at a
// time, its event signalled when it completes.
class PipeReader {
public:
  PipeReader() = default;
  explicit PipeReader(win32::Handle pipe);
  ~PipeReader();
  PipeReader(PipeReader &&) = delete;
  PipeReader &operator=(PipeReader &&) = delete;

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }
  // Bytes that have arrived, without waiting; starts the next read. Nullopt
  // while a read is outstanding, and once the writer has gone (open() false).
  std::optional<std::string> take();

private:
  win32::Handle pipe_, event_;
  OVERLAPPED ov_{};
  bool open_ = false, pending_ = false;
  std::string buf_ = std::string(64 * 1024, '\0');
};

struct Spawned {
  win32::Handle process, job;
  uint32_t pid = 0;
  win32::Handle in;                     // our end of its standard input (Pipe)
  std::unique_ptr<PipeReader> out, err; // our ends of its output and error (Pipe)
};

// Fails with the system's text (a missing program or working folder included).
Result<Spawned> spawn(const SpawnRequest &req);

// The command line CreateProcessW takes: each argument quoted the way the C
// runtime's parser reads it back.
std::wstring command_line(const std::wstring &program, const std::vector<std::string> &args);

// Output and error as events, from one thread; Stdout/Stderr chunks only.
std::optional<ProcessEvent> take_output(PipeReader *out, PipeReader *err);
// The events of the readers still open, for WaitForMultipleObjects.
void add_events(std::vector<HANDLE> &handles, PipeReader *out, PipeReader *err);

} // namespace molvarin::platform::windows
