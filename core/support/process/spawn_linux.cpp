#include "spawn_linux.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "support/files/fs.hpp"

namespace molvarin::platform::posix {

fs::UniqueFd open_pidfd(pid_t pid) { return fs::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

WakeFd WakeFd::make() {
  WakeFd w;
  w.fd_ = fs::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return w;
}

void WakeFd::notify() {
  if (!fd_) return;
  uint64_t one = 1;
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {}
}

void WakeFd::drain() {
  uint64_t n;
  if (fd_) (void)!::read(fd_.get(), &n, sizeof n);
}

namespace {

// Children left to run on their own: one thread waits on their pidfds (or,
// where the kernel has none, looks every second) and reaps each as it ends.
class Reaper {
public:
  ~Reaper() { stop(); }

  void add(pid_t pid) {
    std::lock_guard<std::mutex> lock(mu_);
    children_.push_back({pid, open_pidfd(pid)});
    if (!wake_) wake_ = WakeFd::make();
    if (!thread_.joinable() && !stopping_) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (...) {
        // No thread: the child is reaped at the next start or left to the system.
      }
    }
    wake_.notify();
  }

  void stop() {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      wake_.notify();
      t = std::move(thread_);
    }
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = false;
  }

private:
  struct Child {
    pid_t pid;
    fs::UniqueFd pidfd;
  };

  // Reaps whichever children have ended; true while some have no pidfd.
  bool reap_ended() {
    std::erase_if(children_, [](Child &c) {
      pid_t r;
      do {
        r = ::waitpid(c.pid, nullptr, WNOHANG);
      } while (r < 0 && errno == EINTR);
      return r != 0; // ended and reaped, or no longer ours
    });
    return std::any_of(children_.begin(), children_.end(), [](const Child &c) { return !c.pidfd; });
  }

  void run() {
    for (;;) {
      std::vector<pollfd> fds;
      bool blind;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;
        blind = reap_ended();
        fds.push_back({wake_.fd(), POLLIN, 0});
        for (const auto &c : children_)
          if (c.pidfd) fds.push_back({c.pidfd.get(), POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), blind ? 1000 : -1) > 0 && (fds[0].revents & POLLIN)) wake_.drain();
    }
  }

  std::mutex mu_;
  std::vector<Child> children_;
  WakeFd wake_;
  bool stopping_ = false;
  std::thread thread_;
};

Reaper &reaper() {
  static Reaper r;
  return r;
}

} // namespace

void reap_in_background(pid_t pid) { reaper().add(pid); }

} // namespace molvarin::platform::posix

namespace molvarin::platform {

void stop_reaping() { posix::reaper().stop(); }

} // namespace molvarin::platform

namespace molvarin::platform::posix {

void OutputStreams::poll_set(pollfd *fds) const {
  for (int i = 0; i < 2; i++)
    fds[i] = {fds_[i].get(), POLLIN, 0};
}

std::optional<ProcessEvent> OutputStreams::read_ready(const pollfd *fds) {
  char buf[65536];
  for (int i = 0; i < 2; i++) {
    if (!fds_[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    ssize_t n = ::read(fds_[i].get(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      fds_[i].reset();
      continue;
    }
    return ProcessEvent{i == 0 ? ProcessEvent::Kind::Stdout : ProcessEvent::Kind::Stderr,
                        std::string(buf, static_cast<size_t>(n)),
                        {},
                        {}};
  }
  return std::nullopt;
}

} // namespace molvarin::platform::posix
