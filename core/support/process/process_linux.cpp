// Processes on Linux: /proc for the snapshot, SIGKILL for the forced kill,
// posix_spawn with pipes for children we talk to.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "process.hpp"
#include "spawn_linux.hpp"
#include "support/files/fs.hpp"
#include "support/files/unique_fd.hpp"
#include "support/strings/text.hpp"

namespace molvarin::platform {

namespace {

std::optional<uint32_t> parse_pid_dir(const std::string &name) {
  auto v = text::parse_decimal(name, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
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

// The fourth field of stat, after the name in parentheses (which may hold any byte).
uint32_t parent_of(const std::filesystem::path &dir) {
  auto stat = fs::read_file(dir / "stat");
  if (!stat.ok()) return 0;
  auto close = stat->rfind(')');
  if (close == std::string::npos || close + 4 >= stat->size()) return 0;
  std::string rest = stat->substr(close + 4); // ") S " then the parent's id
  auto v = text::parse_decimal(rest.substr(0, rest.find(' ')), UINT32_MAX);
  return v ? static_cast<uint32_t>(*v) : 0;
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
  explicit LinuxPipedChild(LaunchedProcess child)
      : pid_(child.pid), in_(std::move(child.in)), output_(std::move(child.out), std::move(child.err)),
        pidfd_(posix::open_pidfd(child.pid)), wake_(posix::WakeFd::make()) {}

  uint32_t pid() const override { return static_cast<uint32_t>(pid_); }

  Status write_all(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    if (!in_) return err(fs::os_error_text(EPIPE));
    return fs::write_all(in_.get(), bytes);
  }

  void close_input() override {
    std::lock_guard<std::mutex> lock(write_mu_);
    in_.reset();
  }

  void stop_reading() override {
    stopped_ = true;
    wake_.notify();
  }

  // Output first, then the end of the child. The child is reaped as soon as it
  // ends (through its pidfd), even while a process it started keeps our pipes
  // open; the output that follows is still delivered.
  std::optional<ProcessEvent> next_event() override {
    while (output_.open()) {
      if (stopped_) return std::nullopt;
      bool pending_end = reaped_ && !reported_;
      pollfd fds[4];
      output_.poll_set(fds);
      fds[2] = {reaped_ ? -1 : pidfd_.get(), POLLIN, 0};
      fds[3] = {wake_.fd(), POLLIN, 0};
      int rc = ::poll(fds, 4, pending_end ? 0 : -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (stopped_) return std::nullopt;
      if (fds[2].revents & POLLIN) reap(0);
      if (auto ev = output_.read_ready(fds)) return ev;
      if (rc == 0 && pending_end) return report_end();
    }
    if (stopped_) return std::nullopt;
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
  fs::UniqueFd in_;
  posix::OutputStreams output_;
  fs::UniqueFd pidfd_; // none where the kernel has none: the child is then reaped once its pipes close
  posix::WakeFd wake_; // stop_reading's signal to a waiting next_event
  std::atomic<bool> stopped_{false};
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
    p.parent = parent_of(it->path());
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
  fs::UniqueFd fd = posix::open_pidfd(static_cast<pid_t>(pid));
  if (!fd) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return;
  }
  if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0) == 0) {
    pollfd pfd{fd.get(), POLLIN, 0};
    while (::poll(&pfd, 1, 5000) < 0 && errno == EINTR) {}
  }
}

Result<std::shared_ptr<PipedChild>> spawn_piped(const std::filesystem::path &exe) {
  // A write to a child that has gone must come back as an error, not end us.
  ::signal(SIGPIPE, SIG_IGN);
  LaunchOptions options;
  options.in = StdStream::Pipe;
  TRY_ASSIGN(LaunchedProcess child, launch_process(exe, {}, options));
  return std::shared_ptr<PipedChild>(std::make_shared<LinuxPipedChild>(std::move(child)));
}

} // namespace molvarin::platform
