// The demo community on Windows: the one scripts/test-windows started for the
// whole run, from its ready line in the environment.
#include <cstdlib>
#include <stdexcept>

#include "testing/demo_community_process.hpp"

namespace molvarin::testing {

struct DemoCommunityProcess::Child {};

DemoCommunityProcess::DemoCommunityProcess(const std::vector<std::string> &extra_args) {
  if (!extra_args.empty()) throw std::runtime_error("a demo community with options of its own runs on Linux only");
  const char *line = std::getenv("MOLVARIN_TEST_DEMO_COMMUNITY");
  if (!line || !*line)
    throw std::runtime_error("no demo community: MOLVARIN_TEST_DEMO_COMMUNITY is unset (scripts/test-windows sets it)");
  take_ready_line(line);
}

DemoCommunityProcess::~DemoCommunityProcess() = default;

} // namespace molvarin::testing
