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
  // Left to run on its own in a session of its own, its output on the null
  // device so that it never writes into our protocol.
  platform::LaunchOptions options;
  options.out = options.err = platform::StdStream::Null;
  options.search_path = true;
  options.new_session = true;
  options.reap_in_background = true;
  std::string failures;
  for (const auto &p : programs) {
    auto s = platform::launch_process(p, {url}, options);
    if (s.ok()) return {};
    if (!failures.empty()) failures += "; ";
    failures += p + ": " + s.error();
  }
  return err(failures);
}

} // namespace molvarin::signin
