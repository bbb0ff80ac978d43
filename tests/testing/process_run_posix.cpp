// The child of process_run on Linux: launch_process, poll over its output
// and error, waitpid for its end.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "running_child.hpp"
#include "support/files/fs.hpp"
#include "support/process/spawn_linux.hpp"
#include "support/system/system.hpp"

// Implements RunningChild with pipes, poll and waitpid, and supplies the two environment helpers
// child_environment() relies on. start() launches the program and moves its pid and pipe ends into
// a PosixChild, which owns them from then on. code_ is set once the child is reaped; wait_exit()
// and kill() look at it first, because a reaped pid may already belong to another process.
extern char **environ;

namespace molvarin::testing {

std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  for (char **e = environ; *e; e++)
    out.emplace_back(*e);
  return out;
}

// Case matters in names here, so "Path" and "PATH" stay two variables.
std::string variable_key(const std::string &name) { return name; }

namespace {

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

class PosixChild : public RunningChild {
public:
  explicit PosixChild(platform::LaunchedProcess child)
      : pid_(child.pid), in_(std::move(child.in)), output_(std::move(child.out), std::move(child.err)) {}

  int pid() const override { return pid_; }
  void write(const std::string &bytes) override {
    // After close_input() this does nothing. A failed write is ignored; a child that left early
    // shows in its output and exit code.
    if (in_) (void)fs::write_all(in_.get(), bytes);
  }
  void close_input() override { in_.reset(); }
  bool output_open() const override { return output_.open(); }

  std::optional<platform::ProcessEvent> read(std::optional<std::chrono::milliseconds> wait) override {
    pollfd fds[2];
    output_.poll_set(fds);
    // For poll, -1 means no time limit. A timeout and a failed poll both give nullopt, so callers
    // check output_open() and ask again.
    if (::poll(fds, 2, wait ? static_cast<int>(wait->count()) : -1) <= 0) return std::nullopt;
    return output_.read_ready(fds);
  }

  std::optional<int> wait_exit(std::optional<std::chrono::milliseconds> wait) override {
    if (code_) return code_;
    int status = 0;
    if (!wait) {
      if (::waitpid(pid_, &status, 0) == pid_) code_ = exit_code_of(status);
      return code_;
    }
    auto deadline = std::chrono::steady_clock::now() + *wait;
    for (;;) {
      // Looks before checking the deadline, so a zero wait still notices a child that has ended.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = exit_code_of(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      ::usleep(20000);
    }
  }

  void kill() override {
    if (code_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so a blocking wait is fine, and it leaves no zombie.
    if (::waitpid(pid_, &status, 0) == pid_) code_ = exit_code_of(status);
  }

private:
  pid_t pid_;
  fs::UniqueFd in_;
  platform::posix::OutputStreams output_;
  std::optional<int> code_;
};

} // namespace

std::unique_ptr<RunningChild> RunningChild::start(const std::filesystem::path &exe,
                                                  const std::vector<std::string> &args,
                                                  const std::vector<std::string> &environment) {
  platform::survive_closed_pipes();
  platform::LaunchOptions req;
  req.environment = environment;
  req.in = platform::StdStream::Pipe;
  auto child = platform::launch_process(exe, args, req);
  if (!child.ok()) throw std::runtime_error("cannot start " + exe.string() + ": " + child.error());
  return std::make_unique<PosixChild>(std::move(child).value());
}

} // namespace molvarin::testing
