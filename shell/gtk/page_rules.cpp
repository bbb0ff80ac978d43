#include "page_rules.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "net/http.hpp"
#include "support/strings/text.hpp"

namespace molvarin::gtk {

PageAnswer resolve_page(const std::string &url_path, const std::function<bool(const std::string &)> &exists) {
  // The query is cut off before decoding, so an encoded question mark stays part of the path. With
  // neither character present, npos makes substr take everything.
  std::string path = url_path.substr(0, url_path.find_first_of("?#"));
  auto decoded = text::percent_decode(path);
  if (!decoded) return {PageAnswer::NotFound, ""};
  // Segments, with no way out of the set.
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes size() so that the piece after the last slash is visited too: "/a/" gives
  // an empty piece, "a" and another empty piece, and then start is 4 and the loop ends.
  while (start <= decoded->size()) {
    size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string seg = decoded->substr(start, end - start);
    // Tested on the decoded text, so "%2e%2e" is refused just like "..".
    if (seg == "..") return {PageAnswer::NotFound, ""};
    if (!seg.empty() && seg != ".") parts.push_back(seg);
    start = end + 1;
  }
  std::string file;
  for (const auto &p : parts)
    file += (file.empty() ? "" : "/") + p;
  if (file.empty()) return {PageAnswer::File, "index.html"};
  // With file not empty, parts has a last element to look at. If neither exists, "/gone.js" is
  // NotFound while "/mods/12" becomes index.html. A client route whose last segment contains a dot
  // therefore needs a trailing slash to reach index.html.
  bool dir_like = !decoded->empty() && decoded->back() == '/';
  if (!dir_like && exists(file)) return {PageAnswer::File, file};
  if (!dir_like && parts.back().find('.') != std::string::npos) return {PageAnswer::NotFound, ""};
  return {PageAnswer::File, "index.html"};
}

std::string mime_type_for(const std::string &file) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},       {"htm", "text/html"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"},
      {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},       {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},      {"avif", "image/avif"},
      {"ico", "image/x-icon"},     {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
      {"otf", "font/otf"},         {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},       {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},        {"mp4", "video/mp4"},
      {"webm", "video/webm"},
  };
  auto slash = file.rfind('/');
  auto dot = file.rfind('.');
  // A dot before the last slash belongs to a folder: in "a.b/readme" the dot is at 1 and the slash
  // at 3, so the file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  auto it = types.find(text::ascii_lower(file.substr(dot + 1)));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool is_own_page(const std::string &url) {
  std::string origin = kPageOrigin;
  // Upper and lower case are treated alike here. The next character must then be a slash, or a
  // host "apple" would pass for "app".
  if (text::ascii_lower(url.substr(0, origin.size())) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

bool is_external_address(const std::string &url) {
  std::string s = http::url_scheme(url);
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

bool is_browser_page(const std::string &url) {
  if (!is_own_page(url)) return false;
  // is_own_page has already shown that url is at least as long as the origin, so this substr
  // cannot throw.
  std::string rest = url.substr(std::string(kPageOrigin).size());
  std::string path = rest.substr(0, rest.find_first_of("?#"));
  return path == "/browser" || path == "/browser/";
}

bool is_attachment(const std::string &content_disposition) {
  std::string_view type = content_disposition;
  // Parameters are dropped first: "Attachment ; filename=x" is reduced to "attachment".
  type = type.substr(0, type.find(';'));
  return text::ascii_lower(text::trim(type)) == "attachment";
}

bool is_local_path(const std::string &text) {
  return !text.empty() && http::url_scheme(text).empty() && !text::has_control_char(text);
}

std::optional<std::string> cors_pattern(const std::string &base_url) {
  std::string s = http::url_scheme(base_url);
  if (s != "http" && s != "https") return std::nullopt;
  std::string rest = base_url.substr(s.size() + 1);
  if (rest.rfind("//", 0) != 0) return std::nullopt;
  rest = rest.substr(2);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // An authority of "me@Host:8443" becomes "Host:8443" here, then "Host" at the colon, and "host"
  // in the result.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host;
  // An IPv6 host has colons of its own, so it is cut at the bracket instead: "[::1]:8080" gives
  // "[::1]".
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return s + "://" + text::ascii_lower(host) + "/*";
}

} // namespace molvarin::gtk
