#include "ms_signin/listener.hpp"

#include <map>
#include <optional>
#include <utility>

#include "support/strings/text.hpp"

namespace molvarin::signin {

namespace {

constexpr const char *kPath = "/";

// What the browser shows once the redirect is in. Only the launcher knows
// whether the sign-in completes (the Xbox and game steps follow), so no page
// says it has; a declined or failed one says so.
std::string page(const std::string &heading, const std::string &text) {
  return "<!doctype html><html lang=\"ja\"><meta charset=\"utf-8\"><title>molvarin！Launcher</title>"
         "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\"><h1>" +
         heading + "</h1><p>" + text + "</p></body></html>";
}

std::string outcome_page(const Redirect &r) {
  if (r.error == "access_denied")
    return page("サインインはキャンセルされました",
                "このページは閉じてかまいません。もう一度サインインするときは、ランチャーから始めてください。");
  if (!r.error.empty())
    return page("サインインできませんでした", "このページは閉じて、ランチャーに表示された内容を確認してください。");
  return page("ブラウザでの手続きが終わりました",
              "このページは閉じて、ランチャーに戻ってください。サインインの結果はランチャーに表示されます。");
}

std::string cancelled_page() {
  return page("このサインインはキャンセルされました",
              "このページは閉じてかまいません。もう一度サインインするときは、ランチャーから始めてください。");
}

// "/path?a=1&b=2" -> path and parameters; the first of a repeated name counts.
std::pair<std::string, std::map<std::string, std::string>> split_target(const std::string &target) {
  // Whichever of ? and # comes first ends the path: in "/#x?a=1" the ? belongs to the fragment, so
  // no parameters are read.
  auto end = target.find_first_of("?#");
  std::string path = text::form_decode(std::string_view(target).substr(0, end));
  std::map<std::string, std::string> params;
  if (end == std::string::npos || target[end] != '?') return {path, params};
  auto q = end;
  std::string_view query = std::string_view(target).substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // Without a further & the pair is the whole rest, so the query empties and the loop ends.
    // "a=1&&b" gives a="1", an empty pair that is skipped, then b="".
    query = pair.size() < query.size() ? query.substr(pair.size() + 1) : std::string_view();
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Decoding comes after splitting, so an encoded & or = stays part of its name or value.
    std::string name = text::form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : text::form_decode(pair.substr(eq + 1));
    params.emplace(std::move(name), std::move(value));
  }
  return {path, params};
}

} // namespace

Result<std::unique_ptr<RedirectListener>> RedirectListener::open(std::string expected_state) {
  std::unique_ptr<RedirectListener> l(new RedirectListener());
  l->state_ = std::move(expected_state);
  RedirectListener *self = l.get();
  auto server = net::LoopbackHttpServer::start([self](const net::HeadRequest &req) -> net::HeadReply {
    auto [path, params] = split_target(req.target);
    auto param = [&params](const char *name) -> std::optional<std::string> {
      auto it = params.find(name);
      return it == params.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::lock_guard lock(self->mu_);
    bool redirect =
        req.method == "GET" && path == kPath && param("state") == self->state_ && (param("code") || param("error"));
    // Cancelled in the launcher while the listener is still closing.
    if (redirect && self->cancelled_ && !self->accepted_)
      return {200, "text/html; charset=utf-8", cancelled_page(), true};
    bool ours = redirect && !self->accepted_ && !self->cancelled_;
    if (!ours) return {404, "text/plain; charset=utf-8", "Not Found", false};
    self->accepted_ = true;
    self->redirect_.code = param("code").value_or("");
    self->redirect_.error = param("error").value_or("");
    self->redirect_.error_description = param("error_description").value_or("");
    if (!self->redirect_.error.empty()) self->redirect_.code.clear();
    self->cv_.notify_all();
    return {200, "text/html; charset=utf-8", outcome_page(self->redirect_), true};
  });
  if (!server.ok()) return err(server.error());
  l->server_ = std::move(server).value();
  l->redirect_uri_ = "http://127.0.0.1:" + std::to_string(l->server_->port()) + kPath;
  return l;
}

RedirectListener::~RedirectListener() { close(); }

void RedirectListener::close() {
  if (server_) server_->stop();
}

WaitEnd RedirectListener::wait(std::chrono::milliseconds limit) {
  WaitEnd end;
  {
    std::unique_lock lock(mu_);
    // The predicate is tested before sleeping too, so a redirect or cancel() that came before
    // wait() is not missed.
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
  // Stopped only after mu_ is released, because a handler still running needs that lock to finish.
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
