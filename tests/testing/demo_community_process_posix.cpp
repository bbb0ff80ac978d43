// The demo community as a child of this test, on Linux.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/demo_community_process.hpp"

namespace molvarin::testing {

struct DemoCommunityProcess::Child {
  ~Child() {
    // Closing our end of its input already asks the child to stop; waitpid then blocks until it
    // has ended, so no zombie stays.
    stdin_.reset();
    stdout_.reset();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  fs::UniqueFd stdin_, stdout_;
};

DemoCommunityProcess::DemoCommunityProcess(const std::vector<std::string> &extra_args) {
  platform::LaunchOptions req;
  req.in = platform::StdStream::Pipe;
  req.err = platform::StdStream::Inherit;
  std::vector<std::string> args{"--until-stdin-closes", "--quiet"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  auto started = platform::launch_process(MOLVARIN_FAKE_COMMUNITY_EXE, args, req);
  if (!started.ok()) throw std::runtime_error("cannot start fake-community: " + started.error());
  child_ = std::make_unique<Child>();
  Child *child = child_.get();
  child->pid = started->pid;
  child->stdin_ = std::move(started->in);
  child->stdout_ = std::move(started->out);
  std::string line;
  char c;
  // Reads byte by byte, so nothing past the newline leaves the pipe. The 60 s limit is per byte,
  // not per line.
  while (line.empty() || line.back() != '\n') {
    pollfd p{child->stdout_.get(), POLLIN, 0};
    // End of output fails too. The throw skips ~DemoCommunityProcess, but child_ is already built,
    // so ~Child still stops the process.
    if (::poll(&p, 1, 60000) <= 0 || ::read(child->stdout_.get(), &c, 1) != 1)
      throw std::runtime_error("fake-community gave no ready line: " + line);
    line.push_back(c);
  }
  line.pop_back();
  take_ready_line(std::move(line));
}

// Defined here because unique_ptr needs Child complete to delete it.
DemoCommunityProcess::~DemoCommunityProcess() = default;

} // namespace molvarin::testing
