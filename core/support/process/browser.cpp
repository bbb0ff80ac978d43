#include "support/process/browser.hpp"

#include "support/process/process.hpp"
#include "support/system/system.hpp"

namespace molvarin::platform {

bool is_browser_address(std::string_view url) {
  auto lower_prefix = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  size_t host_at;
  if (lower_prefix("https://"))
    host_at = 8;
  else if (lower_prefix("http://"))
    host_at = 7;
  else
    return false;
  if (host_at >= url.size() || url[host_at] == '/' || url[host_at] == '?' || url[host_at] == '#') return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::vector<std::string> browser_programs(std::string_view list, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Status open_in_browser(const std::string &url) {
  if (!is_browser_address(url)) return err("not a web address: " + url);
  auto programs = browser_programs(env_utf8("BROWSER").value_or(""), path_list_separator());
  if (programs.empty()) return open_with_system_browser(url);
  // Left to run on its own in a session of its own, its output on the null
  // device so that it never writes into our protocol.
  LaunchOptions options;
  options.out = options.err = StdStream::Null;
  options.search_path = true;
  options.new_session = true;
  options.reap_in_background = true;
  std::string failures;
  for (const auto &p : programs) {
    if (!failures.empty()) failures += "; ";
    if (auto why = runs_through_a_shell(p)) {
      failures += p + ": " + *why;
      continue;
    }
    auto s = launch_process(p, {url}, options);
    if (s.ok()) return {};
    failures += p + ": " + s.error();
  }
  return err(failures);
}

} // namespace molvarin::platform
