#include "ms_signin/token_store.hpp"

#include "support/files/fs.hpp"
#include "support/system/secret_store.hpp"

namespace molvarin::signin {

void StoreNotice::say(int store, const std::string &line) {
  // After a logged 1, a further 1 is dropped even if its reason differs, while a 0 is logged.
  if (store == last_) return;
  last_ = store;
  if (log_) log_(line);
}

void StoreNotice::keyring() { say(0, "Refresh token store: " + secrets::store_name()); }

void StoreNotice::file(const std::string &path, const std::string &why) {
  say(1, "Refresh token store: the session file " + path + ", owner-only (" + secrets::store_name() +
             " unavailable: " + why + ")");
}

void settle_keyring(const SigninConfig &c, Session &s, const StoreNotice::Log &log) {
  if (s.token_in_keyring || !s.keyring_unsettled) return;
  // A store that timed out may have landed since: the file's copy is the one that counts.
  if (!secrets::erase(secrets::ms_refresh_token_key(s.profile.id), c.keyring_wait).ok()) return;
  s.keyring_unsettled = false;
  if (store_session(c.session_file, s).ok() && log)
    log("The keyring answered again; a copy of the refresh token it stored late is removed");
}

TokenFetch fetch_refresh_token(const SigninConfig &c, Session &s, StoreNotice &notice, std::string *why) {
  settle_keyring(c, s, notice.log());
  if (!s.token_in_keyring) return TokenFetch::Found;
  auto found = secrets::lookup(secrets::ms_refresh_token_key(s.profile.id), c.keyring_wait);
  if (!found.ok()) {
    if (why) *why = found.error();
    return TokenFetch::Unavailable;
  }
  notice.keyring();
  if (!*found || (*found)->empty()) return TokenFetch::Gone;
  s.refresh_token = std::move(**found);
  return TokenFetch::Found;
}

Status save_session(const SigninConfig &c, Session s, StoreNotice &notice) {
  // A sign-in as someone else leaves nothing of the previous player behind.
  if (auto old = load_session(c.session_file);
      old && old->token_in_keyring && !same_player(old->profile.id, s.profile.id))
    (void)secrets::erase(secrets::ms_refresh_token_key(old->profile.id), c.keyring_wait);

  const auto key = secrets::ms_refresh_token_key(s.profile.id);
  auto kept = secrets::store(key, secrets::kMsRefreshTokenLabel, s.refresh_token, c.keyring_wait);
  if (kept.ok()) {
    notice.keyring();
    Session marked = s;
    marked.token_in_keyring = true;
    marked.refresh_token.clear();
    auto written = store_session(c.session_file, marked);
    // Without its file the item would only be found by a sign-out: take it back.
    if (!written.ok()) (void)secrets::erase(key, c.keyring_wait);
    return written;
  }
  notice.file(fs::path_text(c.session_file), kept.error());
  s.token_in_keyring = false;
  // The keyring may store the token after giving up on it; until it answers
  // again and its copy is removed, the file says so.
  s.keyring_unsettled = true;
  return store_session(c.session_file, s);
}

void forget_session(const SigninConfig &c, const Session &s) {
  // The file goes first, so the player is signed out even if the keyring cannot be reached.
  clear_session(c.session_file);
  if (s.token_in_keyring) (void)secrets::erase(secrets::ms_refresh_token_key(s.profile.id), c.keyring_wait);
}

} // namespace molvarin::signin
