// What the Linux process calls share: starting a program (never through a
// shell) with its standard streams piped, on /dev/null or inherited, and
// reading a child's output and error as they come.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "support/files/unique_fd.hpp"
#include "support/result.hpp"

namespace molvarin::platform::posix {

enum class Stream { Null, Pipe, Inherit };

struct SpawnRequest {
  std::string program;           // a path, or a name looked up on PATH when search_path is set
  std::vector<std::string> args; // without the program name
  std::optional<std::filesystem::path> cwd;
  std::optional<std::vector<std::string>> environment; // "NAME=value" entries; ours when unset
  Stream in = Stream::Null, out = Stream::Pipe, err = Stream::Pipe;
  int report_fd = -1; // handed to the child as its fd 3 (a server's "ready" channel)
  bool search_path = false;
  bool new_session = false; // setsid: a terminal's signals never reach it
  bool new_group = false;   // its own process group, so a kill reaches what it starts
};

struct Spawned {
  pid_t pid = -1;
  fs::UniqueFd in, out, err; // our ends of the piped streams
};

// Fails with the system's text (a missing program or working folder included).
Result<Spawned> spawn(const SpawnRequest &req);

// A pidfd for the process, or none where the kernel has none (or it has gone).
fs::UniqueFd open_pidfd(pid_t pid);

// An eventfd that wakes a thread waiting in poll: notify from any thread, poll
// fd() for POLLIN, drain before waiting again.
class WakeFd {
public:
  // An empty one when the system gives no eventfd (errno tells why).
  static WakeFd make();
  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); } // -1 when empty: poll leaves it out
  void notify();
  void drain();

private:
  fs::UniqueFd fd_;
};

// Hands the child to the one reaping thread (started on demand, joined by
// stop_reaping), so it never lingers as a zombie.
void reap_in_background(pid_t pid);

// A child's standard output and error, read from one thread.
class OutputStreams {
public:
  OutputStreams(fs::UniqueFd out, fs::UniqueFd err) : fds_{std::move(out), std::move(err)} {}
  bool open() const { return fds_[0] || fds_[1]; }
  // Fills the first two entries of a poll set; a closed stream is left out.
  void poll_set(pollfd *fds) const;
  // After a poll: the next chunk of a stream that had data; a stream that
  // ended is closed. Nullopt when no stream gave data this time.
  std::optional<ProcessEvent> read_ready(const pollfd *fds);

private:
  fs::UniqueFd fds_[2];
};

} // namespace molvarin::platform::posix
