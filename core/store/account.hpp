// auth.json: the signed-in account, as the sidecar's token data left it.
#pragma once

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

// Commands.
Result<json> save_auth_info(const std::string &token_data);
Result<json> update_auth_token(const std::string &token_data);
Result<json> get_auth_info();
// Signs out: auth.json, the sidecar's session file and its keyring item go. An
// item the keyring would not let go (locked, not answering) is noted and
// tried again by retry_keyring_removals at the next start.
Result<json> logout();
void retry_keyring_removals();

// For the launch: byte-order marks dropped; failures logged and returned.
Result<AuthConfig> load_account();

} // namespace molvarin::store
