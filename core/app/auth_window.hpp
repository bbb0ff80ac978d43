// The auth window: sign-in and web-app link pages, one window at a time.
#pragma once

#include <optional>
#include <string>

#include "app/host.hpp"
#include "support/result.hpp"

namespace molvarin::app {

inline constexpr const char *kAuthWindowLabel = "auth-window";

// An absolute address in its normalised form, or the parser's error text.
Result<std::string> parse_absolute_url(const std::string &url);

// The request for the auth window in either mode (web-app mode when mobile_mode).
WindowRequest auth_window_request(const std::string &url, bool mobile_mode, std::optional<std::string> parent);

} // namespace molvarin::app
