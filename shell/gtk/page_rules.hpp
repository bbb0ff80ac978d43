// Pure rules of the page origin: which embedded file answers a path, its MIME
// type, which addresses leave the launcher, and CORS patterns.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace molvarin::gtk {

inline constexpr const char *kPageScheme = "molvarin";
inline constexpr const char *kPageOrigin = "molvarin://app";
// index.html, served at the root so the client router starts on "/".
inline constexpr const char *kPageIndexUrl = "molvarin://app/";

struct PageAnswer {
  enum Kind { File, NotFound } kind;
  std::string file; // path inside the embedded set, without a leading slash
};

// An existing file as it is; a missing path with a file extension is 404;
// any other path is index.html, so client-side routes survive a reload.
PageAnswer resolve_page(const std::string &url_path, const std::function<bool(const std::string &)> &exists);

// By file extension; unknown ones are application/octet-stream.
std::string mime_type_for(const std::string &file);

// True for addresses of our own origin.
bool is_own_page(const std::string &url);
// http, https, mailto and tel: the addresses handed to the system's default handler.
bool is_external_address(const std::string &url);
// Our browser page (molvarin://app/browser, with or without a query).
bool is_browser_page(const std::string &url);
// A Content-Disposition header value whose type is "attachment" (a save-as request).
bool is_attachment(const std::string &content_disposition);
// A file-system path as a page shows one: no URI scheme, no control characters.
bool is_local_path(const std::string &text);

// "https://host:8443/base" -> "https://host/*" (WebKit's allow list ignores
// patterns with a port, so the whole host is listed); nullopt when not http(s).
std::optional<std::string> cors_pattern(const std::string &base_url);

} // namespace molvarin::gtk
