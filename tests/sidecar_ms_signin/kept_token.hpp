// Where a session's refresh token is kept: in the session file itself when the
// system's store does not answer (Linux in these tests: no session bus), else
// in that store (Windows: the user's data protection, always there).
#pragma once

#include <chrono>
#include <string>

#include "ms_signin/session.hpp"
#include "support/system/secret_store.hpp"

namespace molvarin::signin {

inline std::string kept_refresh_token(const Session &s) {
  if (!s.token_in_keyring) return s.refresh_token;
  auto found = secrets::lookup(secrets::ms_refresh_token_key(s.profile.id), std::chrono::seconds(3));
  return found.ok() && *found ? **found : "";
}

// The tests' expectation of which store keeps it.
#ifdef _WIN32
inline constexpr bool kTokenInSystemStore = true;
#else
inline constexpr bool kTokenInSystemStore = false;
#endif

} // namespace molvarin::signin
