// auth.json: the signed-in account, as the sidecar's token data left it.
#pragma once

#include <optional>
#include <string>

#include "store/datadir.hpp"

namespace molvarin::store {

struct AuthConfig {
  std::string access_token;
  std::string player_name;
  std::string player_uuid;
};

struct MinecraftProfile {
  std::string id;
  std::string name;
};

// The data member of the sidecar's login success and token_update messages.
struct SidecarAuthResponse {
  json mclc;
  MinecraftProfile profile;
  // mclc.access_token when it is a string, else "".
  std::string access_token() const;
};

Result<AuthConfig> parse_auth_config(std::string_view text);
std::string serialize_auth_config(const AuthConfig &a);
Result<SidecarAuthResponse> parse_sidecar_auth_response(std::string_view text);

Result<stdfs::path> auth_path();

// A sign-in's token data (the sidecar's login success) replaces the account:
// "Invalid token data: " or "Failed to save auth info: " + error.
Status save_signed_in_account(const std::string &token_data);
// A renewed token (token_update) replaces the stored one; the stored name and
// id stay when there are any. Refuses an empty token.
Status save_renewed_token(const std::string &token_data);
// The stored account, strictly read; none without a file.
Result<std::optional<AuthConfig>> read_account();
// Deletes auth.json, the sidecar's session file and its keyring item. An item
// the keyring would not let go (locked, not answering) is noted and tried
// again by retry_keyring_removals at the next start.
Status sign_out();
void retry_keyring_removals();

// For the launch: byte-order marks dropped; failures logged and returned.
Result<AuthConfig> load_account();

} // namespace molvarin::store
