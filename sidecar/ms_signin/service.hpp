// The sidecar's sign-in duties: the interactive sign-in behind {"cmd":"login"}
// and the token a launch uses, renewed silently when it is about to end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ms_signin/config.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"
#include "support/threading/thread_pool.hpp"

namespace molvarin::signin {

class RedirectListener;
class StoreNotice;

class SigninService {
public:
  // emit prints one message line (the caller serialises writes).
  using Emit = std::function<void(const json &)>;
  using ConfigSource = std::function<Result<SigninConfig>()>;
  // A line for the program's own log; never handed a token, code or verifier.
  using Log = std::function<void(const std::string &)>;

  // Sign-ins run on pool (the program's), or on a pool of the service's own.
  explicit SigninService(Emit emit, ConfigSource config = config_from_environment, Log log = {},
                         ThreadPool *pool = nullptr);
  // Cancels a sign-in that is still waiting and waits for its task.
  ~SigninService();
  SigninService(const SigninService &) = delete;
  SigninService &operator=(const SigninService &) = delete;

  // Starts an interactive sign-in on the pool and returns at once; it
  // ends with {"type":"success","cmd":"login","data":D} or {"type":"error",...}.
  // A sign-in still in progress is cancelled silently.
  void login();

  // The game token a launch for player `uuid` uses: the session's when it
  // holds one for that player, renewed first (with a token_update message)
  // when it ends within the margin; otherwise request_token. Fails with a
  // player-facing text (a refused renewal also clears the session).
  Result<std::string> token_for_launch(const std::string &uuid, const std::string &request_token);

  // The player's cancel: a sign-in in progress ends at once (its listener
  // closed, the chain's requests stopped) with an error message saying it was
  // cancelled. Nothing happens when none is in progress.
  void cancel();

  // Waits until every sign-in started so far has ended (tests, shutdown).
  void wait_idle();
  // Cancels a sign-in that is still waiting and waits for its task; the
  // destructor does the same.
  void shutdown();

private:
  struct Attempt {
    std::atomic<bool> cancel{false};
    // Set with cancel when a newer sign-in takes over: this one ends silently.
    std::atomic<bool> superseded{false};
    std::atomic<bool> finished{false};
    std::mutex mu;
    std::shared_ptr<RedirectListener> listener;
  };
  void run_login(const std::shared_ptr<Attempt> &attempt);
  // Under mu_: stops the current attempt, if any.
  void stop_current(bool superseded);
  Result<json> interactive(const SigninConfig &c, Attempt &attempt);

  void log(const std::string &line) const {
    if (log_) log_(line);
  }

  Emit emit_;
  ConfigSource config_;
  Log log_;
  std::mutex mu_; // attempts
  std::shared_ptr<Attempt> current_;
  std::mutex session_mu_;               // one reader-writer of the session file at a time
  std::unique_ptr<StoreNotice> notice_; // under session_mu_
  std::unique_ptr<ThreadPool> own_pool_;
  std::unique_ptr<TaskGroup> tasks_; // last: waited for before the rest goes
};

} // namespace molvarin::signin
