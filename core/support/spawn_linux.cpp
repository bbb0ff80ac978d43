#include "spawn_linux.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "fs.hpp"

extern char **environ;

namespace molvarin::platform::posix {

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
  Scoped(const Scoped &) = delete;
  Scoped &operator=(const Scoped &) = delete;
  T *get() { return &v_; }

private:
  T v_;
};
using Actions = Scoped<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using Attributes = Scoped<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

} // namespace

Result<Spawned> spawn(const SpawnRequest &req) {
  Spawned child;
  // The child's ends close here when spawn returns. An output pipe reports its end only once no
  // process holds the write end, so a copy kept open would leave the reader waiting for ever.
  fs::UniqueFd child_ends[3];
  fs::UniqueFd *ours[3] = {&child.in, &child.out, &child.err};
  Stream modes[3] = {req.in, req.out, req.err};
  Actions actions;
  for (int fd = 0; fd < 3; fd++) {
    if (modes[fd] == Stream::Pipe) {
      // Stdin runs the other way: for fd 0 the child gets the read end and we keep the write end.
      Status s = fd == 0 ? make_pipe(child_ends[0], child.in) : make_pipe(*ours[fd], child_ends[fd]);
      if (!s.ok()) return s.take_error();
      posix_spawn_file_actions_adddup2(actions.get(), child_ends[fd].get(), fd);
    } else if (modes[fd] == Stream::Null) {
      posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (req.report_fd >= 0) posix_spawn_file_actions_adddup2(actions.get(), req.report_fd, 3);
  std::string cwd = req.cwd ? req.cwd->string() : std::string();
  if (req.cwd) posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str());

  Attributes attr;
  short flags = 0;
  if (req.new_session) flags |= POSIX_SPAWN_SETSID;
  if (req.new_group) flags |= POSIX_SPAWN_SETPGROUP; // group id 0: its own
  posix_spawnattr_setflags(attr.get(), flags);

  std::vector<std::string> owned{req.program};
  owned.insert(owned.end(), req.args.begin(), req.args.end());
  std::vector<char *> argv;
  // Pointers are taken only once owned is complete: growing the vector could move its strings, and
  // a short string's characters move with it.
  for (auto &a : owned)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  if (req.environment) {
    for (const auto &e : *req.environment)
      envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
  }
  auto start = req.search_path ? ::posix_spawnp : ::posix_spawn;
  int rc = start(&child.pid, req.program.c_str(), actions.get(), attr.get(), argv.data(),
                 req.environment ? envp.data() : environ);
  // posix_spawn returns the error number itself, so rc is used, not errno.
  if (rc != 0) return err(fs::os_error_text(rc));
  return child;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }).detach();
}

void OutputStreams::poll_set(pollfd *fds) const {
  for (int i = 0; i < 2; i++)
    fds[i] = {fds_[i].get(), POLLIN, 0};
}

std::optional<ProcessEvent> OutputStreams::read_ready(const pollfd *fds) {
  char buf[65536];
  for (int i = 0; i < 2; i++) {
    if (!fds_[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    // A hang-up is read as well, since a pipe can still hold data after its writer has gone; the
    // stream is closed once read returns 0 or a real error.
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
