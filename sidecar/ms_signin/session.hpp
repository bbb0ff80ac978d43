// The sidecar's sign-in state, sidecar_session.json: the Microsoft refresh
// token (or a marker saying the desktop's keyring holds it), the game token
// with its end, and the profile. Only the owner may read it; a file that
// cannot be read as a session counts as signed out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ms_signin/chain.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::signin {

struct Session {
  std::string refresh_token; // empty while it is still in the keyring
  bool token_in_keyring = false;
  // The token is in the file because the keyring did not answer in time; the
  // keyring may still store it late, so its item is removed once it answers.
  bool keyring_unsettled = false;
  std::string access_token; // the game's
  int64_t expires_at = 0;   // game token end, seconds since the epoch
  std::string client_token;
  Profile profile;
};

std::string serialize_session(const Session &s);
Result<Session> parse_session(std::string_view text);

// nullopt when there is no file or it is not a session.
std::optional<Session> load_session(const std::filesystem::path &file);
// Atomic replacement, mode 0600, folder created.
Status store_session(const std::filesystem::path &file, const Session &s);
void clear_session(const std::filesystem::path &file);

// What the pages hand to save_auth_info / update_auth_token.
json auth_data(const Session &s);

// Profile ids compared as the services write them (dashes and case aside).
bool same_player(const std::string &a, const std::string &b);

} // namespace molvarin::signin
