#include "ms_signin/service.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "ms_signin/chain.hpp"
#include "ms_signin/listener.hpp"
#include "ms_signin/messages.hpp"
#include "ms_signin/pkce.hpp"
#include "ms_signin/session.hpp"
#include "ms_signin/token_store.hpp"
#include "support/crypto/hashing.hpp"
#include "support/process/browser.hpp"
#include "support/protocol/sidecar_protocol.hpp"

namespace molvarin::signin {

namespace {

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

using sidecar_protocol::error_message;

constexpr const char *kCancelledInLauncher = "cancelled in the launcher";

// Xbox, XSTS and the game login: the part shared by sign-in and renewal.
Result<GameToken> game_token_from_ms(Chain &chain, const std::string &ms_access_token) {
  TRY_ASSIGN(XboxToken xbl, chain.xbox_user(ms_access_token));
  TRY_ASSIGN(XboxToken xsts, chain.xsts(xbl.token));
  return chain.game_login(xsts);
}

} // namespace

SigninService::SigninService(Emit emit, ConfigSource config, Log log, ThreadPool *pool)
    : emit_(std::move(emit)), config_(std::move(config)), log_(std::move(log)),
      notice_(std::make_unique<StoreNotice>(log_)) {
  if (!pool) {
    own_pool_ = std::make_unique<ThreadPool>();
    pool = own_pool_.get();
  }
  tasks_ = std::make_unique<TaskGroup>(*pool);
}

SigninService::~SigninService() { shutdown(); }

void SigninService::stop_current(bool superseded) {
  if (!current_) return;
  if (superseded) current_->superseded = true;
  current_->cancel = true;
  std::lock_guard a(current_->mu);
  if (current_->listener) current_->listener->cancel();
}

void SigninService::shutdown() {
  {
    std::lock_guard lock(mu_);
    // The program is ending: nobody is left to read a message.
    stop_current(true);
  }
  wait_idle();
}

void SigninService::login() {
  auto attempt = std::make_shared<Attempt>();
  std::lock_guard lock(mu_);
  stop_current(true);
  current_ = attempt;
  // Fails the way a throwing command does.
  if (auto s = tasks_->post([this, attempt] { run_login(attempt); }); !s.ok())
    throw std::runtime_error("no worker thread: " + s.error());
}

void SigninService::cancel() {
  std::lock_guard lock(mu_);
  if (!current_ || current_->finished) {
    log("Sign-in cancel asked with no sign-in in progress");
    return;
  }
  log("Sign-in cancelled by the player");
  stop_current(false);
}

void SigninService::wait_idle() { tasks_->wait(); }

void SigninService::run_login(const std::shared_ptr<Attempt> &attempt) {
  auto config = config_();
  Result<json> data = err(msg::no_data_folder(config.ok() ? "" : config.error()));
  try {
    if (config.ok()) data = interactive(*config, *attempt);
  } catch (const std::exception &e) {
    // A pool task: the pool would drop it, and the page would wait for an answer.
    data = err(msg::authorize_failed(e.what()));
  }
  attempt->finished = true;
  // A newer sign-in took over: this one ends without a word.
  if (attempt->superseded) return;
  // The player's cancel wins over whatever failure the stopped chain met; a
  // sign-in that had already completed stands.
  if (attempt->cancel && !data.ok()) data = err(msg::cancelled(kCancelledInLauncher));
  if (data.ok())
    emit_(sidecar_protocol::login_success_message(*data));
  else
    emit_(error_message(data.error()));
}

Result<json> SigninService::interactive(const SigninConfig &c, Attempt &attempt) {
  if (c.client_id.empty()) return err(msg::no_client_id());
  const std::string verifier = make_code_verifier();
  const std::string state = random_token(24);
  auto opened = RedirectListener::open(state);
  if (!opened.ok()) return err(msg::browser_failed("loopback listener: " + opened.error()));
  std::shared_ptr<RedirectListener> listener = std::move(opened).value();
  {
    std::lock_guard lock(attempt.mu);
    attempt.listener = listener;
    if (attempt.cancel) listener->cancel();
  }
  Chain chain(c, &attempt.cancel);
  const std::string address = chain.authorize_url(listener->redirect_uri(), state, code_challenge_s256(verifier));
  // The page keeps the address to open it again or to copy it.
  emit_(sidecar_protocol::login_started_message(address));
  if (auto s = platform::open_in_browser(address); !s.ok()) return err(msg::browser_failed(s.error()));
  log("Browser opened for sign-in; waiting on " + listener->redirect_uri());

  switch (listener->wait(c.browser_limit)) {
  case WaitEnd::TimedOut:
    return err(msg::browser_timeout());
  case WaitEnd::Cancelled:
    return err(msg::cancelled(attempt.superseded ? "superseded by a newer sign-in" : kCancelledInLauncher));
  case WaitEnd::Redirected:
    break;
  }
  const Redirect &back = listener->redirect();
  if (!back.error.empty()) {
    std::string detail = back.error + (back.error_description.empty() ? "" : ": " + back.error_description);
    if (back.error == "access_denied") return err(msg::cancelled(detail));
    return err(msg::authorize_failed(detail));
  }

  TRY_ASSIGN(MsTokens ms, chain.redeem_code(back.code, listener->redirect_uri(), verifier));
  if (ms.refresh_token.empty()) return err(msg::microsoft_failed("Microsoft token: reply without refresh_token"));
  TRY_ASSIGN(GameToken game, game_token_from_ms(chain, ms.access_token));
  TRY_ASSIGN(bool owns, chain.owns_game(game.access_token));
  TRY_ASSIGN(std::optional<Profile> profile, chain.profile(game.access_token));
  // Game Pass players may own the game without a store entitlement: the profile decides then.
  if (!profile && !owns) return err(msg::no_ownership("entitlements: none; Minecraft profile: 404 Not Found"));
  if (!profile) return err(msg::no_profile("Minecraft profile: 404 Not Found"));

  Session s;
  s.refresh_token = ms.refresh_token;
  s.access_token = game.access_token;
  s.expires_at = now_seconds() + game.expires_in;
  s.client_token = hashing::to_hex(random_token(16)).substr(0, 32);
  s.profile = std::move(*profile);
  if (attempt.cancel) return err(msg::cancelled("superseded by a newer sign-in"));
  {
    std::lock_guard lock(session_mu_);
    if (auto w = save_session(c, s, *notice_); !w.ok()) return err(msg::session_unwritable(w.error()));
  }
  return auth_data(s);
}

Result<std::string> SigninService::token_for_launch(const std::string &uuid, const std::string &request_token) {
  auto config = config_();
  if (!config.ok()) return request_token;
  const SigninConfig &c = *config;
  std::lock_guard lock(session_mu_);
  std::optional<Session> s = load_session(c.session_file);
  if (!s || s->access_token.empty() || !same_player(s->profile.id, uuid)) return request_token;
  std::string keyring_error;
  switch (fetch_refresh_token(c, *s, *notice_, &keyring_error)) {
  case TokenFetch::Gone:
    // Another machine's session file, or a keyring that was reset.
    log("The refresh token is no longer in the keyring; the session is cleared");
    clear_session(c.session_file);
    return err(msg::sign_in_again("the saved sign-in is no longer in the keyring"));
  case TokenFetch::Unavailable:
  case TokenFetch::Found:
    break;
  }
  const int64_t now = now_seconds();
  if (s->expires_at - now > c.renew_margin.count()) return s->access_token;

  // A transient failure launches with the old token while it still works.
  auto fall_back = [&](Error e) -> Result<std::string> {
    if (s->expires_at <= now) return e;
    log("Game token renewal failed; launching with the current one until it ends: " + e.text);
    return s->access_token;
  };
  if (c.client_id.empty()) return fall_back(err(msg::no_client_id()));
  if (!keyring_error.empty()) return fall_back(err(msg::keyring_unavailable(keyring_error)));
  SigninConfig quick = c;
  quick.request_limit = std::min(c.request_limit, c.renew_request_limit);
  Chain chain(quick);
  bool refused = false;
  auto ms = chain.refresh(s->refresh_token, &refused);
  if (!ms.ok()) {
    if (refused) {
      log("The sign-in was refused at renewal; the session is cleared");
      forget_session(c, *s);
      return ms.take_error();
    }
    return fall_back(ms.take_error());
  }
  auto game = game_token_from_ms(chain, ms->access_token);
  if (!game.ok()) return fall_back(game.take_error());
  if (auto p = chain.profile(game->access_token); p.ok() && p->has_value()) s->profile = std::move(**p);

  // The provider rotates refresh tokens: the new one replaces the old for good.
  if (!ms->refresh_token.empty()) s->refresh_token = ms->refresh_token;
  s->access_token = game->access_token;
  s->expires_at = now_seconds() + game->expires_in;
  // Unsaved, the old refresh token still works next time; the game needs the new token now.
  (void)save_session(c, *s, *notice_);
  emit_(sidecar_protocol::token_update_message(auth_data(*s)));
  return s->access_token;
}

} // namespace molvarin::signin
