// The remote steps of a sign-in: the Microsoft token endpoint, Xbox Live user
// authentication, XSTS for the game's relying party, the game's login with
// Xbox, ownership and profile. Each failure is a player-facing text (messages.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ms_signin/config.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::signin {

struct MsTokens {
  std::string access_token;
  std::string refresh_token;
};

struct XboxToken {
  std::string token;
  std::string uhs;
};

struct GameToken {
  std::string access_token;
  int64_t expires_in = 0; // seconds
};

struct Profile {
  std::string id;
  std::string name;
  json skins = json::array();
  json capes = json::array();
  json to_json() const;
};

// Set when a step is to be abandoned (a newer sign-in, shutdown); checked
// between attempts and while backing off.
using CancelFlag = std::atomic<bool>;

class Chain {
public:
  Chain(const SigninConfig &config, const CancelFlag *cancel = nullptr) : c_(config), cancel_(cancel) {}

  // Authorization code redemption (no client secret).
  Result<MsTokens> redeem_code(const std::string &code, const std::string &redirect_uri, const std::string &verifier);
  // Refresh; *refused is set when the grant was refused (invalid_grant).
  Result<MsTokens> refresh(const std::string &refresh_token, bool *refused);
  Result<XboxToken> xbox_user(const std::string &ms_access_token);
  Result<XboxToken> xsts(const std::string &xbl_token);
  Result<GameToken> game_login(const XboxToken &xsts);
  // True when the store lists the game for this account.
  Result<bool> owns_game(const std::string &game_token);
  // nullopt: the account has no game profile (404).
  Result<std::optional<Profile>> profile(const std::string &game_token);

  // The authorize address for the browser.
  std::string authorize_url(const std::string &redirect_uri, const std::string &state,
                            const std::string &challenge) const;

private:
  Result<MsTokens> token_request(const std::string &form, const char *step, bool *refused);
  const SigninConfig &c_;
  const CancelFlag *cancel_;
};

inline constexpr const char *kScopes = "XboxLive.signin offline_access";

} // namespace molvarin::signin
