// The sign-in commands: the sidecar does the Microsoft sign-in; the core
// starts it and shows sign-in and link pages in the auth window.
#pragma once

#include <optional>
#include <string>

#include "sidecar_link/sidecar.hpp"
#include "support/host.hpp"
#include "support/json/json.hpp"

namespace molvarin::online {

inline constexpr const char *kAuthWindowLabel = "auth-window";

// An absolute address in its normalised form, or the parser's error text.
Result<std::string> parse_absolute_url(const std::string &url);

// The request for the auth window in either mode (web-app mode when mobile_mode).
WindowRequest auth_window_request(const std::string &url, bool mobile_mode, std::optional<std::string> parent);

// Commands.
Result<json> login_microsoft(sidecar_link::SidecarManager *sidecar);
Result<json> check_login(const std::string &device_code);
// Asks the sidecar to end the sign-in in progress at once ({"cmd":"cancel"});
// the sidecar then answers with an error message saying it was cancelled.
Result<json> cancel_login(sidecar_link::SidecarManager *sidecar);
Result<json> open_auth_window(Host &host, const std::string &url, std::optional<bool> mobile_mode);
Result<json> close_auth_window(Host &host);

} // namespace molvarin::online
