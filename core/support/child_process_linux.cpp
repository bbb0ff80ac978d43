// The watched child on Linux: posix_spawn with pipes, waitpid after the output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.hpp"
#include "fs.hpp"

extern char **environ;

namespace molvarin::platform {

Result<std::unique_ptr<WatchedChild>> WatchedChild::spawn(const ChildCommand &command) {
  int out[2] = {-1, -1}, errp[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {out[0], out[1], errp[0], errp[1]})
      if (fd >= 0) ::close(fd);
  };
  if (::pipe2(out, O_CLOEXEC) || ::pipe2(errp, O_CLOEXEC)) {
    int e = errno;
    close_all();
    return err(fs::os_error_text(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errp[1], 2);
  std::string cwd = command.cwd ? command.cwd->string() : std::string();
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::string path = command.exe.string();
  std::vector<std::string> owned;
  owned.reserve(command.args.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), command.args.begin(), command.args.end());
  std::vector<char *> argv;
  for (auto &a : owned)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close_all();
    return err(fs::os_error_text(rc));
  }
  ::close(out[1]);
  ::close(errp[1]);
  return std::unique_ptr<WatchedChild>(new WatchedChild(pid, out[0], errp[0]));
}

WatchedChild::~WatchedChild() {
  for (int fd : {out_, err_})
    if (fd >= 0) ::close(fd);
}

std::optional<ProcessEvent> WatchedChild::next_event() {
  char buf[65536];
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      int &fd = i == 0 ? out_ : err_;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      return ProcessEvent{i == 0 ? ProcessEvent::Kind::Stdout : ProcessEvent::Kind::Stderr,
                          std::string(buf, static_cast<size_t>(n)),
                          {},
                          {}};
    }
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

void WatchedChild::terminate() { signal(SIGTERM); }
void WatchedChild::kill() { signal(SIGKILL); }

} // namespace molvarin::platform
