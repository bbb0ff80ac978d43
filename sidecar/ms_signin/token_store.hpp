// Where the session's refresh token lives: the desktop's keyring when it
// answers in time (the session file then holds only a marker), else the
// session file itself. A write moves the token to whichever store answers.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ms_signin/config.hpp"
#include "ms_signin/session.hpp"
#include "support/result.hpp"

namespace molvarin::signin {

// Says in the log which store keeps the token: the first time, and again
// whenever that changes. Never handed the token.
class StoreNotice {
public:
  using Log = std::function<void(const std::string &)>;
  explicit StoreNotice(Log log) : log_(std::move(log)) {}
  void keyring();
  void file(const std::string &path, const std::string &why);
  const Log &log() const { return log_; }

private:
  void say(int store, const std::string &line);
  Log log_;
  int last_ = -1;
};

enum class TokenFetch {
  Found,      // s.refresh_token is filled in (or was in the file all along)
  Gone,       // the keyring answered without it: the session is over
  Unavailable // the keyring did not answer; `why` says how
};

// When the file keeps the token because the keyring did not answer, removes
// any copy the keyring stored late and clears the file's mark (the file is
// rewritten); a keyring that still does not answer leaves both as they are.
void settle_keyring(const SigninConfig &c, Session &s, const StoreNotice::Log &log);

// Fills s.refresh_token from the keyring when the file says it lives there
// (settling a late copy first).
TokenFetch fetch_refresh_token(const SigninConfig &c, Session &s, StoreNotice &notice, std::string *why);

// Writes the session, its token into the keyring when it answers. A
// previous player's keyring item is removed.
Status save_session(const SigninConfig &c, Session s, StoreNotice &notice);

// Removes the session file and the player's keyring item.
void forget_session(const SigninConfig &c, const Session &s);

} // namespace molvarin::signin
