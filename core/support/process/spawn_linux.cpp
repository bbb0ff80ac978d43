#include "spawn_linux.hpp"

#include <fcntl.h>
#include <spawn.h>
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
  fs::UniqueFd child_ends[3];
  fs::UniqueFd *ours[3] = {&child.in, &child.out, &child.err};
  Stream modes[3] = {req.in, req.out, req.err};
  Actions actions;
  for (int fd = 0; fd < 3; fd++) {
    if (modes[fd] == Stream::Pipe) {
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
  if (rc != 0) return err(fs::os_error_text(rc));
  return child;
}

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
