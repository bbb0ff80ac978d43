#include "online/login_commands.hpp"

#include <curl/curl.h>

#include <memory>

#include "support/protocol/sidecar_protocol.hpp"

namespace molvarin::online {

namespace {

// Lets unique_ptr release the handle on each return path, the error ones included.
struct UrlDeleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

void emit_auth_window_closed(Host &host) { (void)host.emit("auth-window-closed", json(nullptr), EventTarget::All); }

} // namespace

Result<std::string> parse_absolute_url(const std::string &url) {
  std::unique_ptr<CURLU, UrlDeleter> h(curl_url());
  if (!h) return err("out of memory");
  // No default or guessed scheme: an address without one is relative and refused.
  if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return err(curl_url_strerror(rc));
  // curl allocates this string, so it is copied and then released with curl_free.
  char *out = nullptr;
  if (CURLUcode rc = curl_url_get(h.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK) return err(curl_url_strerror(rc));
  std::string normalised(out);
  curl_free(out);
  return normalised;
}

WindowRequest auth_window_request(const std::string &url, bool mobile_mode, std::optional<std::string> parent) {
  WindowRequest r;
  r.label = kAuthWindowLabel;
  r.url = url;
  r.title = mobile_mode ? "Web App Authentication" : "Microsoft Authentication";
  r.width = mobile_mode ? 500 : 800;
  r.height = mobile_mode ? 800 : 600;
  r.parent = std::move(parent);
  return r;
}

Result<json> login_microsoft(sidecar_link::SidecarManager *sidecar) {
  TRY_STATUS(sidecar_link::send_to_sidecar(sidecar, sidecar_protocol::command(sidecar_protocol::kLogin)));
  return json{{"success", true},
              {"message", "Sidecar Auth Initiated"},
              {"player_name", ""},
              {"uuid", ""},
              {"access_token", ""}};
}

Result<json> check_login(const std::string &) { return err("Deprecated: Use Sidecar Login"); }

Result<json> cancel_login(sidecar_link::SidecarManager *sidecar) {
  TRY_STATUS(sidecar_link::send_to_sidecar(sidecar, json{{"cmd", "cancel"}}));
  return json("Sign-in cancel sent");
}

Result<json> open_auth_window(Host &host, const std::string &url, std::optional<bool> mobile_mode) {
  if (host.is_window_open(kAuthWindowLabel)) {
    // Asking the old window to close counts as its close request.
    (void)host.close_window(kAuthWindowLabel);
    emit_auth_window_closed(host);
  }
  // Parsed after the old window was asked to close, so an invalid address returns an error without
  // bringing that window back.
  TRY_ASSIGN(std::string address, parse_absolute_url(url));
  std::optional<std::string> parent;
  // A parent is named only while the main window is open; otherwise the request carries none.
  if (host.is_window_open("main")) parent = "main";
  TRY_STATUS(host.open_window(auth_window_request(address, mobile_mode.value_or(false), parent)));
  return json(nullptr);
}

Result<json> close_auth_window(Host &host) {
  if (host.is_window_open(kAuthWindowLabel)) (void)host.close_window(kAuthWindowLabel);
  // Sent even when no window was open, so each call produces the event.
  emit_auth_window_closed(host);
  return json(nullptr);
}

} // namespace molvarin::online
