// Processes on Linux: /proc for the snapshot, SIGKILL for the forced kill,
// posix_spawn with pipes for children we talk to.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "fs.hpp"
#include "platform.hpp"

extern char **environ;

namespace molvarin::platform {

namespace {

std::optional<uint32_t> parse_pid_dir(const std::string &name) {
  if (name.empty() || name.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string base_name(std::string path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// comm is cut at 15 bytes; then the full name is taken from the executable
// link or argv[0] when they start with it.
std::string process_name(const std::filesystem::path &dir, const std::vector<std::string> &args) {
  auto comm = fs::read_file(dir / "comm");
  if (!comm.ok()) return "";
  std::string name = *comm;
  while (!name.empty() && name.back() == '\n')
    name.pop_back();
  if (name.size() < 15) return name;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink(dir / "exe", ec);
  if (!ec) {
    std::string full = base_name(exe.string());
    const std::string deleted = " (deleted)";
    if (full.size() > deleted.size() && full.compare(full.size() - deleted.size(), deleted.size(), deleted) == 0)
      full.resize(full.size() - deleted.size());
    if (full.rfind(name, 0) == 0) return full;
  }
  if (!args.empty()) {
    std::string full = base_name(args[0]);
    if (full.rfind(name, 0) == 0) return full;
  }
  return name;
}

std::vector<std::string> split_cmdline(const std::string &raw) {
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

class LinuxPipedChild : public PipedChild {
public:
  LinuxPipedChild(pid_t pid, int in, int out, int err)
      : pid_(pid), in_(in), out_(out), err_(err), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~LinuxPipedChild() override {
    for (int fd : {in_, out_, err_, pidfd_})
      if (fd >= 0) ::close(fd);
  }

  Status write_all(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    while (!bytes.empty()) {
      ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(fs::os_error_text(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // Output first, then the end of the child. The child is reaped as soon as it
  // ends (through its pidfd), even while a process it started keeps our pipes
  // open; the output that follows is still delivered.
  std::optional<ProcessEvent> next_event() override {
    char buf[65536];
    while (out_ >= 0 || err_ >= 0) {
      bool pending_end = reaped_ && !reported_;
      pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {reaped_ ? -1 : pidfd_, POLLIN, 0}};
      int rc = ::poll(fds, 3, pending_end ? 0 : -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents & POLLIN) reap(0);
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
      if (rc == 0 && pending_end) return report_end();
    }
    if (!reaped_) reap(0);
    if (!reported_) return report_end();
    return std::nullopt;
  }

private:
  void reap(int flags) {
    pid_t r;
    do {
      r = ::waitpid(pid_, &status_, flags);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    exited_ = r == pid_;
  }

  ProcessEvent report_end() {
    reported_ = true;
    ProcessEvent ev{ProcessEvent::Kind::Terminated, "", {}, {}};
    if (exited_) {
      if (WIFEXITED(status_)) ev.code = WEXITSTATUS(status_);
      if (WIFSIGNALED(status_)) ev.signal = WTERMSIG(status_);
    }
    return ev;
  }

  pid_t pid_;
  int in_, out_, err_;
  int pidfd_; // -1 where the kernel has none: the child is then reaped once its pipes close
  std::mutex write_mu_;
  bool reaped_ = false, exited_ = false, reported_ = false;
  int status_ = 0;
};

} // namespace

std::vector<ProcessInfo> process_snapshot() {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto pid = parse_pid_dir(it->path().filename().string());
    if (!pid) continue;
    ProcessInfo p;
    p.pid = *pid;
    // A process that ends while we look is simply missing from the listing.
    if (auto cmd = fs::read_file(it->path() / "cmdline"); cmd.ok()) p.args = split_cmdline(*cmd);
    p.name = process_name(it->path(), p.args);
    if (p.name.empty() && !fs::exists(it->path())) continue;
    out.push_back(std::move(p));
  }
  return out;
}

void kill_process_forced(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return;
  // Through a pidfd the signal cannot reach a process that took the id over
  // meanwhile, and we can wait until the process has really ended, so a
  // status check right after the kill no longer sees it running.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return;
  }
  if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, 5000) < 0 && errno == EINTR) {}
  }
  ::close(fd);
}

Result<std::shared_ptr<PipedChild>> spawn_piped(const std::filesystem::path &exe) {
  // A write to a child that has gone must come back as an error, not end us.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, errp[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], errp[0], errp[1]})
      if (fd >= 0) ::close(fd);
  };
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(errp, O_CLOEXEC)) {
    int e = errno;
    close_all();
    return err(fs::os_error_text(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errp[1], 2);
  std::string path = exe.string();
  char *argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close_all();
    return err(fs::os_error_text(rc));
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(errp[1]);
  return std::shared_ptr<PipedChild>(std::make_shared<LinuxPipedChild>(pid, in[1], out[0], errp[0]));
}

} // namespace molvarin::platform
