// What the Linux process files share: pidfds, a wake-up for a thread in poll,
// the reaping thread, and reading a child's output and error as they come.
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
