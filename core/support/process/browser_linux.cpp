#include "support/process/browser.hpp"
#include "support/process/process.hpp"

namespace molvarin::platform {

char path_list_separator() { return ':'; }

// A script names its interpreter itself; no shell reads the arguments.
std::optional<std::string> runs_through_a_shell(const std::string &) { return std::nullopt; }

Status open_with_system_browser(const std::string &url) {
  LaunchOptions options;
  options.out = options.err = StdStream::Null;
  options.search_path = true;
  options.new_session = true;
  options.reap_in_background = true;
  auto s = launch_process("xdg-open", {url}, options);
  if (!s.ok()) return err("xdg-open: " + s.error());
  return {};
}

} // namespace molvarin::platform
