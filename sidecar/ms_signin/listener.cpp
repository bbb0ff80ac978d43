#include "ms_signin/listener.hpp"

#include <httplib.h>

namespace molvarin::signin {

namespace {

constexpr const char *kPath = "/";

const char *kDonePage = "<!doctype html><html lang=\"ja\"><meta charset=\"utf-8\"><title>molvarin！Launcher</title>"
                        "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\">"
                        "<h1>サインインの手続きが終わりました</h1>"
                        "<p>このページは閉じてかまいません。ランチャーに戻ってください。</p></body></html>";

} // namespace

Result<std::unique_ptr<RedirectListener>> RedirectListener::open(std::string expected_state) {
  std::unique_ptr<RedirectListener> l(new RedirectListener());
  l->state_ = std::move(expected_state);
  l->server_ = std::make_unique<httplib::Server>();
  auto &s = *l->server_;
  // One request per connection, so nothing lingers once the redirect is in.
  s.set_keep_alive_max_count(1);
  s.set_payload_max_length(64 * 1024);
  RedirectListener *self = l.get();
  s.Get(".*", [self](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard lock(self->mu_);
    bool ours = !self->accepted_ && !self->cancelled_ && req.path == kPath && req.has_param("state") &&
                req.get_param_value("state") == self->state_ && (req.has_param("code") || req.has_param("error"));
    if (!ours) {
      res.status = 404;
      res.set_content("Not Found", "text/plain; charset=utf-8");
      return;
    }
    self->accepted_ = true;
    self->redirect_.code = req.get_param_value("code");
    self->redirect_.error = req.get_param_value("error");
    self->redirect_.error_description = req.get_param_value("error_description");
    if (!self->redirect_.error.empty()) self->redirect_.code.clear();
    res.set_header("Cache-Control", "no-store");
    res.set_content(kDonePage, "text/html; charset=utf-8");
    self->cv_.notify_all();
  });
  int port = s.bind_to_any_port("127.0.0.1");
  if (port <= 0) return err("cannot listen on 127.0.0.1");
  l->redirect_uri_ = "http://127.0.0.1:" + std::to_string(port) + kPath;
  l->thread_ = std::thread([self] { self->server_->listen_after_bind(); });
  return l;
}

RedirectListener::~RedirectListener() { close(); }

void RedirectListener::close() {
  if (!thread_.joinable()) return;
  // stop() does nothing until the accept loop runs.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  thread_.join();
}

WaitEnd RedirectListener::wait(std::chrono::milliseconds limit) {
  WaitEnd end;
  {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [this] { return accepted_ || cancelled_; });
    if (accepted_)
      end = WaitEnd::Redirected;
    else if (cancelled_)
      end = WaitEnd::Cancelled;
    else {
      cancelled_ = true; // later requests are refused while the server stops
      end = WaitEnd::TimedOut;
    }
  }
  close();
  return end;
}

void RedirectListener::cancel() {
  std::lock_guard lock(mu_);
  if (accepted_) return;
  cancelled_ = true;
  cv_.notify_all();
}

} // namespace molvarin::signin
