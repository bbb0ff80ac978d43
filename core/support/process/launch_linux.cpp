// Starting programs over posix_spawn, and running one to its end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "process.hpp"
#include "spawn_linux.hpp"
#include "support/files/fs.hpp"

// Starts a child through posix_spawn and, built on that, runs one to its end while collecting its
// output. launch_process queues the descriptor set-up, builds the argument and environment arrays,
// and returns our pipe ends with the pid. run_captured drains both streams until they close, the
// time limit passes or the cancel flag is set, and reaps the child afterwards. Reading has to come
// before waiting: a child blocked on a full pipe would never exit.
extern char **environ;

namespace molvarin::platform {

namespace {

// Both ends close on exec: only the copy placed on 0, 1 or 2 reaches the child.
Status make_pipe(fs::UniqueFd &read_end, fs::UniqueFd &write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return err(fs::os_error_text(errno));
  read_end = fs::UniqueFd(p[0]);
  write_end = fs::UniqueFd(p[1]);
  return {};
}

// posix_spawn's attribute objects, destroyed with the scope.
template <class T, int (*Init)(T *), int (*Destroy)(T *)> class Scoped {
public:
  Scoped() { Init(&v_); }
  ~Scoped() { Destroy(&v_); }
  // A copy would run Destroy twice on the same underlying object.
  Scoped(const Scoped &) = delete;
  Scoped &operator=(const Scoped &) = delete;
  T *get() { return &v_; }

private:
  T v_;
};
using Actions = Scoped<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using Attributes = Scoped<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

} // namespace

Result<LaunchedProcess> launch_process(const std::filesystem::path &program, const std::vector<std::string> &args,
                                       const LaunchOptions &options) {
  LaunchedProcess child;
  // These close on return, leaving the child as holder of its ends. If we kept a write end open,
  // our reads would never see the end of the output.
  fs::UniqueFd child_ends[3];
  fs::UniqueFd *ours[3] = {&child.in, &child.out, &child.err};
  StdStream modes[3] = {options.in, options.out, options.err};
  Actions actions;
  for (int fd = 0; fd < 3; fd++) {
    if (modes[fd] == StdStream::Pipe) {
      // Standard input runs the other way: the child gets the read end and we keep the write end.
      Status s = fd == 0 ? make_pipe(child_ends[0], child.in) : make_pipe(*ours[fd], child_ends[fd]);
      if (!s.ok()) return s.take_error();
      posix_spawn_file_actions_adddup2(actions.get(), child_ends[fd].get(), fd);
    } else if (modes[fd] == StdStream::Null) {
      posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (options.report_fd >= 0) posix_spawn_file_actions_adddup2(actions.get(), options.report_fd, 3);
  std::string cwd = options.cwd ? options.cwd->string() : std::string();
  // Applied in the child before the exec, so a relative program path containing a slash is
  // resolved from this folder.
  if (options.cwd) posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str());

  Attributes attr;
  short flags = 0;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  if (options.new_group) flags |= POSIX_SPAWN_SETPGROUP; // group id 0: its own
  posix_spawnattr_setflags(attr.get(), flags);

  // Filled completely before any pointer is taken, since growth could move the strings argv points
  // into.
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : owned)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  // Set but empty gives the child no variables at all; unset passes ours on.
  if (options.environment) {
    for (const auto &e : *options.environment)
      envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
  }
  auto start = options.search_path ? ::posix_spawnp : ::posix_spawn;
  pid_t pid = -1;
  int rc = start(&pid, owned[0].c_str(), actions.get(), attr.get(), argv.data(),
                 options.environment ? envp.data() : environ);
  // posix_spawn returns its error number rather than setting errno.
  if (rc != 0) return err(fs::os_error_text(rc));
  child.pid = pid;
  if (options.reap_in_background) posix::reap_in_background(pid);
  return child;
}

namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Long waits are split by the cap: with 150 s left, successive polls get 60000, 60000 and then
  // 30000 ms.
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

} // namespace

Result<RunOutput> run_captured(const std::filesystem::path &exe, const std::vector<std::string> &args,
                               const RunOptions &options) {
  LaunchOptions launch;
  launch.cwd = options.cwd;
  launch.new_group = true; // so a time-out can stop whatever the program started
  TRY_ASSIGN(LaunchedProcess child, launch_process(exe, args, launch));
  posix::OutputStreams output(std::move(child.out), std::move(child.err));

  RunOutput result;
  auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
  while (output.open()) {
    pollfd fds[2];
    output.poll_set(fds);
    int wait_ms = options.timeout ? remaining_ms(deadline) : -1;
    // remaining_ms rounds down, so 0.4 ms left also gives 0; the clock decides whether the limit
    // has really passed.
    if (options.timeout && wait_ms == 0 && std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    if (options.cancelled) {
      if (options.cancelled->load()) {
        result.cancelled = true;
        break;
      }
      // Bounds how late a cancel is noticed, also when there is no time limit (-1).
      if (wait_ms < 0 || wait_ms > 200) wait_ms = 200;
    }
    if (::poll(fds, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (auto ev = output.read_ready(fds))
      (ev->kind == ProcessEvent::Kind::Stdout ? result.out : result.err) += ev->bytes;
  }
  // The negative id addresses the whole group, whose id equals the child's pid because of
  // new_group.
  if (result.timed_out || result.cancelled) ::kill(-child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
  // Exit status 3 gives 3, while death by a signal, a time-out or a cancel gives -1.
  result.exit_code = !result.timed_out && !result.cancelled && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

} // namespace molvarin::platform
