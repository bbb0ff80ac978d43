// Where the sign-in goes and how patiently it waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace molvarin::signin {

struct SigninConfig {
  std::string client_id; // empty: this build cannot sign in
  std::string auth_url;  // /authorize and /token are appended
  std::string xbl_url;   // /user/authenticate
  std::string xsts_url;  // /xsts/authorize
  std::string mc_url;    // /authentication/login_with_xbox, /entitlements/mcstore, /minecraft/profile
  std::filesystem::path session_file;

  std::chrono::milliseconds browser_limit = std::chrono::minutes(5);
  std::chrono::milliseconds request_limit = std::chrono::seconds(30);
  // Each request of the renewal right before a launch: the game waits on it,
  // and a token that still works is used when the services do not answer.
  std::chrono::milliseconds renew_request_limit = std::chrono::seconds(6);
  // Rate-limited calls are retried after base, 2 x base, ... (or the server's Retry-After).
  std::chrono::milliseconds backoff_base = std::chrono::seconds(2);
  int attempts = 4;
  // A game token closer than this to its end is renewed before a launch.
  std::chrono::seconds renew_margin = std::chrono::minutes(10);
  // How long the desktop's keyring may take to answer (or be unlocked) before
  // the session file keeps the refresh token instead.
  std::chrono::milliseconds keyring_wait = std::chrono::seconds(3);
};

// The launcher data folder: APPDATA, else the user's roaming folder, joined
// with MolvarinLauncher. Fails when neither resolves.
Result<std::filesystem::path> data_folder();
// Endpoints and client id from the build and the environment; the session file
// in the data folder's config folder.
Result<SigninConfig> config_from_environment();

} // namespace molvarin::signin
