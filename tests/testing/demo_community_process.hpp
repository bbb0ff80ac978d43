// build/fake-community as a child process for the end-to-end tests: started with
// --until-stdin-closes (it also stops by itself when our end of its input
// closes), its ready line's MOLVARIN_* assignments collected.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "testing/process_run.hpp"

namespace molvarin::testing {

class DemoCommunityProcess {
public:
  DemoCommunityProcess() {
    platform::LaunchOptions req;
    req.in = platform::StdStream::Pipe;
    req.err = platform::StdStream::Inherit;
    auto child = platform::launch_process(MOLVARIN_FAKE_COMMUNITY_EXE, {"--until-stdin-closes", "--quiet"}, req);
    if (!child.ok()) throw std::runtime_error("cannot start fake-community: " + child.error());
    pid_ = child->pid;
    stdin_ = std::move(child->in);
    stdout_ = std::move(child->out);
    std::string line;
    char c;
    while (line.empty() || line.back() != '\n') {
      pollfd p{stdout_.get(), POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0 || ::read(stdout_.get(), &c, 1) != 1)
        throw std::runtime_error("fake-community gave no ready line: " + line);
      line.push_back(c);
    }
    ready = line.substr(0, line.size() - 1);
    std::istringstream words(ready);
    std::string w;
    while (words >> w) {
      auto eq = w.find('=');
      if (w.rfind("MOLVARIN_", 0) == 0 && eq != std::string::npos) env[w.substr(0, eq)] = w.substr(eq + 1);
    }
    storage = env["MOLVARIN_STORAGE_URL"];
  }
  ~DemoCommunityProcess() {
    stdin_.reset();
    stdout_.reset();
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  DemoCommunityProcess(const DemoCommunityProcess &) = delete;
  DemoCommunityProcess &operator=(const DemoCommunityProcess &) = delete;

  // The MOLVARIN_* assignments as changes for a child's environment.
  EnvChanges env_changes() const { return EnvChanges(env.begin(), env.end()); }

  std::string ready;                      // the whole ready line
  std::map<std::string, std::string> env; // MOLVARIN_* from the ready line
  std::string storage;                    // MOLVARIN_STORAGE_URL

private:
  pid_t pid_ = -1;
  fs::UniqueFd stdin_, stdout_;
};

// A browser for the demo sign-in page: opens the address, then clicks the
// one-click link and follows the redirect to the sidecar's listener.
inline std::string demo_clicking_browser_script() {
  return "#!/bin/sh\n"
         "page=$(curl -s \"$1\")\n"
         "base=$(printf '%s' \"$1\" | sed -E 's#^(https?://[^/]+).*#\\1#')\n"
         "link=$(printf '%s' \"$page\" | sed -n -E 's#.*id=\"?approve\"? href=\"([^\"]*)\".*#\\1#p' | head -n 1)\n"
         "[ -n \"$link\" ] || exit 1\n"
         "exec curl -s -L -o /dev/null \"$base$link\"\n";
}

} // namespace molvarin::testing
