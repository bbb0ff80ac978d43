// The demo community (tools/fake-community) for the end-to-end tests, its
// ready line's MOLVARIN_* assignments collected. On Linux each one is a child
// of the test, started with --until-stdin-closes (it also stops by itself
// when our end of its input closes). A Linux program started from Wine gets
// no pipes, so on Windows scripts/test-windows starts one community on
// loopback for the whole run and hands its ready line over in
// MOLVARIN_TEST_DEMO_COMMUNITY: there every DemoCommunityProcess is that
// shared one, and a test that needs a community of its own stays Linux-only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/process_run.hpp"

namespace molvarin::testing {

class DemoCommunityProcess {
public:
  // extra_args: more options for a community of its own (Linux only).
  explicit DemoCommunityProcess(const std::vector<std::string> &extra_args = {});
  ~DemoCommunityProcess();
  DemoCommunityProcess(const DemoCommunityProcess &) = delete;
  DemoCommunityProcess &operator=(const DemoCommunityProcess &) = delete;

  // The MOLVARIN_* assignments as changes for a child's environment.
  EnvChanges env_changes() const { return EnvChanges(env.begin(), env.end()); }

  std::string ready;                      // the whole ready line
  std::map<std::string, std::string> env; // MOLVARIN_* from the ready line
  std::string storage;                    // MOLVARIN_STORAGE_URL

private:
  struct Child; // the running community, where this process started it
  // Takes the community's ready line: env and storage from it.
  void take_ready_line(std::string line);
  std::unique_ptr<Child> child_;
};

// The MOLVARIN_NAME=value words of a ready line.
std::map<std::string, std::string> ready_line_assignments(const std::string &line);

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
