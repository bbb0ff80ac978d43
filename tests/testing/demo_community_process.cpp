/*
 * Turns a community's ready line into a name-to-value map, skipping other words, and fills the
 * object's fields from it.
 */
#include "testing/demo_community_process.hpp"

#include <sstream>

namespace molvarin::testing {

std::map<std::string, std::string> ready_line_assignments(const std::string &line) {
  std::map<std::string, std::string> out;
  std::istringstream words(line);
  std::string w;
  while (words >> w) {
    auto eq = w.find('=');
    // The first '=' splits, so MOLVARIN_A=b=c maps MOLVARIN_A to b=c.
    if (w.rfind("MOLVARIN_", 0) == 0 && eq != std::string::npos) out[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return out;
}

void DemoCommunityProcess::take_ready_line(std::string line) {
  ready = std::move(line);
  env = ready_line_assignments(ready);
  storage = env["MOLVARIN_STORAGE_URL"];
}

} // namespace molvarin::testing
