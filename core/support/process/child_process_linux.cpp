// The watched child on Linux: posix_spawn with pipes, waitpid after the output.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "child_process.hpp"
#include "spawn_linux.hpp"

namespace molvarin::platform {

struct WatchedChild::Streams {
  explicit Streams(posix::OutputStreams out) : output(std::move(out)) {}
  posix::OutputStreams output;
  fs::UniqueFd pidfd; // none where the kernel has none: the end is then awaited blindly
  posix::WakeFd wake; // stop_watching's signal
  std::atomic<bool> stopped{false};

  enum class Woke { Ready, Stopped, Failed };
  // Polls the open output streams (or, with none, the child's end) and the
  // wake signal.
  Woke wait(pollfd *fds, nfds_t n) {
    fds[n] = {wake.fd(), POLLIN, 0};
    for (;;) {
      if (stopped) return Woke::Stopped;
      if (::poll(fds, n + 1, -1) >= 0) return stopped ? Woke::Stopped : Woke::Ready;
      if (errno != EINTR) return Woke::Failed;
    }
  }
};

WatchedChild::WatchedChild(int pid, std::unique_ptr<Streams> streams) : pid_(pid), streams_(std::move(streams)) {}

WatchedChild::~WatchedChild() = default;

Result<std::unique_ptr<WatchedChild>> WatchedChild::spawn(const ChildCommand &command) {
  LaunchOptions options;
  options.cwd = command.cwd;
  TRY_ASSIGN(LaunchedProcess child, launch_process(command.exe, command.args, options));
  auto streams = std::make_unique<Streams>(posix::OutputStreams(std::move(child.out), std::move(child.err)));
  streams->pidfd = posix::open_pidfd(child.pid);
  streams->wake = posix::WakeFd::make();
  return std::unique_ptr<WatchedChild>(new WatchedChild(child.pid, std::move(streams)));
}

std::optional<ProcessEvent> WatchedChild::next_event() {
  Streams &st = *streams_;
  while (st.output.open()) {
    pollfd fds[3];
    st.output.poll_set(fds);
    auto woke = st.wait(fds, 2);
    if (woke == Streams::Woke::Stopped) return std::nullopt;
    if (woke == Streams::Woke::Failed) break;
    if (auto ev = st.output.read_ready(fds)) return ev;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (reaped_) return std::nullopt;
  }
  if (st.pidfd) {
    pollfd fds[2] = {{st.pidfd.get(), POLLIN, 0}, {}};
    for (;;) {
      auto woke = st.wait(fds, 1);
      if (woke == Streams::Woke::Stopped) return std::nullopt;
      if (woke == Streams::Woke::Failed || (fds[0].revents & POLLIN)) break;
    }
  }
  // Wait without reaping, so a signal sent meanwhile still finds our child.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  int status = 0;
  pid_t r;
  {
    std::lock_guard<std::mutex> lock(mu_);
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
  }
  ProcessEvent ev{ProcessEvent::Kind::Terminated, "", {}, {}};
  if (r == pid_) {
    if (WIFEXITED(status)) ev.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ev.signal = WTERMSIG(status);
  }
  return ev;
}

void WatchedChild::signal(int sig) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!reaped_) ::kill(pid_, sig);
}

void WatchedChild::stop_watching() {
  streams_->stopped = true;
  streams_->wake.notify();
}

void WatchedChild::terminate() { signal(SIGTERM); }
void WatchedChild::kill() { signal(SIGKILL); }

} // namespace molvarin::platform
