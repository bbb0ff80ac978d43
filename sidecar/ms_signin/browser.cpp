#include "ms_signin/browser.hpp"

#include <vector>

#include "support/process/process.hpp"
#include "support/system/system.hpp"

namespace molvarin::signin {

Status open_in_browser(const std::string &url) {
  std::vector<std::string> programs;
  std::string list = platform::env_utf8("BROWSER").value_or("");
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) programs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  if (programs.empty()) programs.push_back("xdg-open");
  std::string failures;
  for (const auto &p : programs) {
    auto s = platform::start_detached_quiet(p, {url});
    if (s.ok()) return {};
    if (!failures.empty()) failures += "; ";
    failures += p + ": " + s.error();
  }
  return err(failures);
}

} // namespace molvarin::signin
