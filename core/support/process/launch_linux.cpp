// Programs run to their end or left running on their own, over posix_spawn.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "process.hpp"
#include "spawn_linux.hpp"

namespace molvarin::platform {

namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

} // namespace

Result<RunOutput> run_captured(const std::filesystem::path &exe, const std::vector<std::string> &args,
                               const RunOptions &options) {
  posix::SpawnRequest req;
  req.program = exe.string();
  req.args = args;
  req.cwd = options.cwd;
  req.new_group = true; // so a time-out can stop whatever the program started
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  posix::OutputStreams output(std::move(child.out), std::move(child.err));

  RunOutput result;
  auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
  while (output.open()) {
    pollfd fds[2];
    output.poll_set(fds);
    int wait_ms = options.timeout ? remaining_ms(deadline) : -1;
    if (options.timeout && wait_ms == 0 && std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    if (options.cancelled) {
      if (options.cancelled->load()) {
        result.cancelled = true;
        break;
      }
      if (wait_ms < 0 || wait_ms > 200) wait_ms = 200;
    }
    if (::poll(fds, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (auto ev = output.read_ready(fds))
      (ev->kind == ProcessEvent::Kind::Stdout ? result.out : result.err) += ev->bytes;
  }
  if (result.timed_out || result.cancelled) ::kill(-child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
  result.exit_code = !result.timed_out && !result.cancelled && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Status start_detached(const std::filesystem::path &program) {
  posix::SpawnRequest req;
  req.program = program.string();
  req.in = req.out = req.err = posix::Stream::Inherit;
  req.new_session = true;
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  posix::reap_in_background(child.pid);
  return {};
}

Status start_detached_quiet(const std::string &program, const std::vector<std::string> &args) {
  posix::SpawnRequest req;
  req.program = program;
  req.args = args;
  req.out = req.err = posix::Stream::Null;
  req.search_path = true;
  req.new_session = true;
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  posix::reap_in_background(child.pid);
  return {};
}

} // namespace molvarin::platform
