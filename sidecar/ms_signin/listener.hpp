// The loopback end of the browser sign-in: a one-shot HTTP listener on
// 127.0.0.1 with a port of the system's choice. It accepts exactly one
// redirect on its path carrying the expected state; every other request gets
// 404 and the listener keeps waiting. A connection that does not send its
// request within a few seconds is dropped, so none can hold the redirect up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/loopback_http.hpp"
#include "support/result.hpp"

namespace molvarin::signin {

struct Redirect {
  std::string code;              // set on success
  std::string error;             // set when the provider reports a failure
  std::string error_description; // free text from the provider
};

enum class WaitEnd { Redirected, TimedOut, Cancelled };

class RedirectListener {
public:
  // Binds and starts serving; fails with the system's text.
  static Result<std::unique_ptr<RedirectListener>> open(std::string expected_state);
  ~RedirectListener();
  RedirectListener(const RedirectListener &) = delete;
  RedirectListener &operator=(const RedirectListener &) = delete;

  // "http://127.0.0.1:<port>/", byte for byte what the authorize and token requests carry.
  const std::string &redirect_uri() const { return redirect_uri_; }
  // Waits for the redirect, the time limit or cancel(); the listener is closed on return.
  WaitEnd wait(std::chrono::milliseconds limit);
  // The accepted redirect after WaitEnd::Redirected.
  const Redirect &redirect() const { return redirect_; }
  // Ends a wait in progress (any thread).
  void cancel();

private:
  RedirectListener() = default;
  void close();

  std::unique_ptr<net::LoopbackHttpServer> server_;
  std::string state_;
  std::string redirect_uri_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool accepted_ = false;
  bool cancelled_ = false;
  Redirect redirect_;
};

} // namespace molvarin::signin
