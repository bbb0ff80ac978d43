#include "online/reachability.hpp"

#include "net/http.hpp"
#include "support/strings/text.hpp"

namespace molvarin::online {

namespace {

bool is_special_scheme(const std::string &s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp";
}

} // namespace

bool is_absolute_url_with_host(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!alpha(url[0])) return false;
  for (size_t i = 1; i < colon; i++) {
    char c = url[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  std::string scheme = text::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (is_special_scheme(scheme)) {
    // Web addresses tolerate missing or extra slashes after the scheme.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
      rest.remove_prefix(1);
  } else {
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // The last @ ends the user part. It goes before the port is cut, because in user:pw@host the
  // first colon belongs to the user part.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    // Brackets shield an IPv6 host's colons: [::1]:8080 gives [::1]. Without a closing bracket the
    // host becomes empty and is refused.
    host = host.substr(0, host.find(']') == std::string_view::npos ? 0 : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !host.empty() && host != "[]";
}

// Clamps to 1000 to 15000 ms: 0 gives 1000, 60000 gives 15000. Limits are tested before the
// conversion, so a huge unsigned value cannot turn negative.
std::chrono::milliseconds reach_time_limit(std::optional<uint64_t> timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds(6000);
  if (*timeout_ms <= 1000) return std::chrono::milliseconds(1000);
  if (*timeout_ms > 15000) return std::chrono::milliseconds(15000);
  return std::chrono::milliseconds(*timeout_ms);
}

bool check_web_url_reachable(const std::string &url, std::optional<uint64_t> timeout_ms) {
  std::string trimmed(text::trim(url));
  if (trimmed.empty() || !is_absolute_url_with_host(trimmed)) return false;
  http::Request req;
  req.url = trimmed;
  req.timeout = reach_time_limit(timeout_ms);
  req.user_agent = "MolvarinLauncher/26";
  req.headers_only = true;
  auto resp = http::send(req);
  return resp.ok() && resp->success();
}

} // namespace molvarin::online
