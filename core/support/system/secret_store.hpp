// The desktop's store for secrets (the Secret Service on Linux), so a
// long-lived token need not sit in a file any program of the user can read.
// Every call gives up after `wait`: a locked store that is not unlocked in
// time, or none on the session bus, is an error the caller falls back from.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace molvarin::secrets {

// What finds one secret: the kind (schema name) and its attributes.
struct SecretKey {
  std::string schema;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The Microsoft refresh token of one player, kept by the sidecar and removed
// by the core's sign-out. The uuid is taken without dashes, in lower case.
SecretKey ms_refresh_token_key(const std::string &uuid);
inline constexpr const char *kMsRefreshTokenLabel = "molvarin！Launcher (Microsoft sign-in)";

// How the store is called in logs ("Secret Service").
std::string store_name();
// Whether the player can lock the store (a keyring), so that a secret it
// cannot give now may be given once it is unlocked. A seal that does not open
// (Windows) never will.
bool store_can_be_locked();

// Adds the secret or replaces the one with the same key.
Status store(const SecretKey &key, const std::string &label, const std::string &secret, std::chrono::milliseconds wait);
// nullopt when the store holds no such secret.
Result<std::optional<std::string>> lookup(const SecretKey &key, std::chrono::milliseconds wait);
// Removing what is not there succeeds.
Status erase(const SecretKey &key, std::chrono::milliseconds wait);

} // namespace molvarin::secrets
