// The watched child on Linux: posix_spawn with pipes, waitpid after the output.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "child_process.hpp"
#include "spawn_linux.hpp"

namespace molvarin::platform {

// Holds the read ends of the child's output; next_event drains them before it waits for the exit.
struct WatchedChild::Streams {
  posix::OutputStreams output;
};

WatchedChild::WatchedChild(int pid, std::unique_ptr<Streams> streams) : pid_(pid), streams_(std::move(streams)) {}

WatchedChild::~WatchedChild() = default;

Result<std::unique_ptr<WatchedChild>> WatchedChild::spawn(const ChildCommand &command) {
  posix::SpawnRequest req;
  req.program = command.exe.string();
  req.args = command.args;
  req.cwd = command.cwd;
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  auto streams = std::make_unique<Streams>(Streams{posix::OutputStreams(std::move(child.out), std::move(child.err))});
  return std::unique_ptr<WatchedChild>(new WatchedChild(child.pid, std::move(streams)));
}

// Blocks until there is output or the child has ended. Output comes first; Terminated is returned
// once, and later calls give nullopt because reaped_ is set. Neither poll nor waitid runs under
// mu_, so another thread can still send a signal.
std::optional<ProcessEvent> WatchedChild::next_event() {
  posix::OutputStreams &output = streams_->output;
  while (output.open()) {
    pollfd fds[2];
    output.poll_set(fds);
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (auto ev = output.read_ready(fds)) return ev;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (reaped_) return std::nullopt;
  }
  // Wait without reaping, so a signal sent meanwhile still finds our child.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  int status = 0;
  pid_t r;
  {
    // The child has already exited here, so waitpid returns without a long wait. Reaping and
    // setting reaped_ share one lock, as the pid may be reused once reaped and signal() must not
    // hit a stranger.
    std::lock_guard<std::mutex> lock(mu_);
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
  }
  ProcessEvent ev{ProcessEvent::Kind::Terminated, "", {}, {}};
  if (r == pid_) {
    // Exit status 3 sets code to 3; death by SIGKILL sets signal to 9 instead.
    if (WIFEXITED(status)) ev.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ev.signal = WTERMSIG(status);
  }
  return ev;
}

void WatchedChild::signal(int sig) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!reaped_) ::kill(pid_, sig);
}

void WatchedChild::terminate() { signal(SIGTERM); }
void WatchedChild::kill() { signal(SIGKILL); }

} // namespace molvarin::platform
