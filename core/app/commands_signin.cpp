// The sign-in commands: the sidecar does the Microsoft sign-in; the core
// starts it and shows sign-in and link pages in the auth window.
#include "app/auth_window.hpp"
#include "registry.hpp"
#include "sidecar_link/sidecar.hpp"
#include "support/protocol/sidecar_protocol.hpp"

namespace molvarin::app {

namespace {

void emit_auth_window_closed(Host &host) { (void)host.emit("auth-window-closed", json(nullptr)); }

Result<json> open_auth_window(Host &host, const std::string &url, std::optional<bool> mobile_mode) {
  if (host.is_window_open(kAuthWindowLabel)) {
    // Asking the old window to close counts as its close request.
    (void)host.close_window(kAuthWindowLabel);
    emit_auth_window_closed(host);
  }
  TRY_ASSIGN(std::string address, parse_absolute_url(url));
  std::optional<std::string> parent;
  if (host.is_window_open("main")) parent = "main";
  TRY_STATUS(host.open_window(auth_window_request(address, mobile_mode.value_or(false), parent)));
  return json(nullptr);
}

} // namespace

void add_signin_commands(Registry &r) {
  r.add({"login_microsoft", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           TRY_STATUS(
               sidecar_link::send_to_sidecar(c.sidecar.get(), sidecar_protocol::command(sidecar_protocol::kLogin)));
           return json{{"success", true},
                       {"message", "Sidecar Auth Initiated"},
                       {"player_name", ""},
                       {"uuid", ""},
                       {"access_token", ""}};
         }});
  // Ends the sign-in in progress at once; the sidecar then answers with an
  // error message saying it was cancelled.
  r.add({"cancel_login", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           TRY_STATUS(
               sidecar_link::send_to_sidecar(c.sidecar.get(), sidecar_protocol::command(sidecar_protocol::kCancel)));
           return json("Sign-in cancel sent");
         }});
  r.add({"check_login", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string code, a.req_string("deviceCode"));
           return err("Deprecated: Use Sidecar Login");
         }});
  r.add({"open_auth_window", Runs::Async, [](const Args &a, Context &c) -> Result<json> {
           TRY_ASSIGN(std::string url, a.req_string("url"));
           TRY_ASSIGN(std::optional<bool> mobile, a.opt_bool("mobileMode"));
           return open_auth_window(c.host, url, mobile);
         }});
  r.add({"close_auth_window", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           if (c.host.is_window_open(kAuthWindowLabel)) (void)c.host.close_window(kAuthWindowLabel);
           emit_auth_window_closed(c.host);
           return json(nullptr);
         }});
}

} // namespace molvarin::app
