/*
 * Serves the HTTP side of a demo account link, with all state held in memory in one WebApp that
 * the handlers share. A browser opens the start page with a state value, its button posts the
 * approval, and a poll of the exchange with the same state then hands out a link ticket once. That
 * ticket, posted with a game access token, creates a link which the status and unlink calls look
 * up by token. Handlers take the WebApp mutex before they touch its maps.
 */
#include "web_app.hpp"

#include "html.hpp"

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "content.hpp"
#include "identity.hpp"

namespace fake {
namespace {

using Clock = std::chrono::system_clock;
// Used twice: as the age past which an exchange answers 410, and as the span added to the current
// time for the ticket expiry it reports.
constexpr auto kAttemptLifetime = std::chrono::minutes(10);

// The one demo account of the web application.
constexpr int kUserId = 4242;
constexpr const char *kDisplayName = "デモユーザー";
constexpr const char *kEmail = "demo@molvarin.test";
// The game account linked is the one the demo sign-in signs in.
constexpr const char *kPlayerName = kDemoPlayerName;
constexpr const char *kPlayerUuid = "6d6f6c76-6172-696e-6465-6d6f706c6179"; // kDemoPlayerId with its dashes
// A picture in the storage's avatars folder (written by the demo at start-up).
constexpr const char *kAvatar = "avatars/demo-user.png";

// An attempt only moves forward through these stages; reloading the start page or approving again
// never sets it back.
enum class Attempt { Started, Approved, Exchanged };

struct AttemptState {
  Attempt stage = Attempt::Started;
  // Renewed by each load of the start page until the attempt is approved, then fixed.
  Clock::time_point started;
  std::string purpose;
  // Empty until approval fills it.
  std::string ticket;
};

struct Link {
  std::string linked_at;
};

// The server may run handlers on several threads, so mu guards the three maps and rng alike.
struct WebApp {
  std::mutex mu;
  std::map<std::string, AttemptState> attempts; // by state value
  std::map<std::string, bool> tickets;          // link ticket -> used
  std::map<std::string, Link> links;            // game access token -> link
  std::mt19937_64 rng{std::random_device{}()};

  // The caller must hold mu, because rng is shared. The result is 35 characters: the prefix and 32
  // hex digits.
  std::string new_ticket() {
    static const char digits[] = "0123456789abcdef";
    std::string t = "lt_";
    for (int i = 0; i < 32; i++)
      t += digits[rng() % 16];
    return t;
  }
};

void json_reply(httplib::Response &res, const ordered_json &v, int status = 200) {
  res.status = status;
  res.set_content(v.dump(), "application/json; charset=utf-8");
}

// The body goes into the page as it is, so callers escape request values themselves.
void html_reply(httplib::Response &res, const std::string &body, int status = 200) {
  res.status = status;
  res.set_content("<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\">"
                  "<title>molvarin web (demo)</title><body style=\"font-family:sans-serif;padding:1.5rem\">" +
                      body,
                  "text/html; charset=utf-8");
}

// The game access token of a POST body, or empty after an error reply.
std::string access_token(const httplib::Request &req, httplib::Response &res, nlohmann::json &body) {
  // With exceptions turned off, malformed text parses to a discarded value, which is not an
  // object. Broken JSON and valid JSON such as [1] therefore get the same 400.
  body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    json_reply(res, {{"error", "invalid_json"}}, 400);
    return {};
  }
  auto it = body.find("minecraft_access_token");
  // An empty token has to be refused here, since callers read an empty return as "the reply is
  // already set".
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty()) {
    json_reply(res, {{"error", "missing_token"}}, 400);
    return {};
  }
  return it->get<std::string>();
}

// A null link means the token is not linked. The pointer refers into the links map, so callers
// keep mu locked until the body is built.
ordered_json status_body(const Link *link) {
  if (!link) return {{"ok", true}, {"linked", false}};
  return {{"ok", true},
          {"linked", true},
          {"user",
           {{"user_id", std::to_string(kUserId)},
            {"display_name", kDisplayName},
            {"email", kEmail},
            {"avatar_url", kAvatar}}},
          {"mc_uuid", kPlayerUuid},
          {"player_name", kPlayerName},
          {"linked_source", "launcher"},
          {"updated_at", link->linked_at}};
}

void start_routes(httplib::Server &s, const std::shared_ptr<WebApp> &app) {
  s.Get("/auth/launcher/start", [app](const httplib::Request &req, httplib::Response &res) {
    std::string state = req.get_param_value("state");
    if (state.empty()) return html_reply(res, "<p>不正な連携リクエストです。</p>", 400);
    {
      std::lock_guard lock(app->mu);
      // The first visit creates the attempt in the Started stage; later visits with the same state
      // find it again.
      auto &a = app->attempts[state];
      // A reload before approval restarts the lifetime: opened at 12:00 and reloaded at 12:08, the
      // attempt can be exchanged until 12:18. After approval a reload changes nothing, so the
      // ticket and its purpose stay as they were.
      if (a.stage == Attempt::Started) {
        a.started = Clock::now();
        a.purpose = req.get_param_value("purpose");
      }
    }
    html_reply(res, "<h1>molvarin！ アカウント連携 (デモ)</h1><p>" + html_escape(kDisplayName) +
                        " としてランチャーを連携します。</p>"
                        "<form method=post action=\"/auth/launcher/approve\">"
                        "<input type=hidden name=state value=\"" +
                        html_escape(state) + "\"><button type=submit>link</button></form>");
  });
  s.Post("/auth/launcher/approve", [app](const httplib::Request &req, httplib::Response &res) {
    std::string state = req.get_param_value("state");
    std::lock_guard lock(app->mu);
    // Looks up without inserting, so that only the start page can create attempts.
    auto it = app->attempts.find(state);
    if (it == app->attempts.end()) return html_reply(res, "<p>不正な連携リクエストです。</p>", 400);
    // Pressing the button twice gives the same page but issues no second ticket.
    if (it->second.stage == Attempt::Started) {
      it->second.stage = Attempt::Approved;
      it->second.ticket = app->new_ticket();
      // False marks the ticket as not yet used; linking turns it to true.
      app->tickets[it->second.ticket] = false;
    }
    html_reply(res, "<p>連携しました。このウィンドウを閉じてランチャーに戻ってください。</p>");
  });
  s.Get("/auth/launcher/exchange", [app](const httplib::Request &req, httplib::Response &res) {
    std::string state = req.get_param_value("state");
    if (state.empty()) return json_reply(res, {{"error", "missing_state"}}, 400);
    std::lock_guard lock(app->mu);
    auto it = app->attempts.find(state);
    if (it == app->attempts.end()) return json_reply(res, {{"status", "unknown"}}, 404);
    auto &a = it->second;
    // Checked before the stage, so an old attempt answers 410 even if it was approved or already
    // exchanged. The age counts from the start page, not from the approval.
    if (Clock::now() - a.started > kAttemptLifetime) return json_reply(res, {{"error", "expired"}}, 410);
    // 202 tells the poller to ask again; the attempt is left unchanged.
    if (a.stage == Attempt::Started) return json_reply(res, {{"status", "pending"}}, 202);
    if (a.stage == Attempt::Exchanged) return json_reply(res, {{"error", "already_used"}}, 409);
    // Set under the same lock as the checks above, so of two simultaneous polls only one receives
    // the ticket and the other gets 409.
    a.stage = Attempt::Exchanged;
    auto expires = Clock::now() + kAttemptLifetime;
    json_reply(res, {{"ok", true},
                     {"status", "completed"},
                     {"user_id", kUserId},
                     {"profile", {{"display_name", kDisplayName}, {"email", kEmail}}},
                     {"purpose", a.purpose},
                     {"link_ticket", a.ticket},
                     {"link_ticket_expires_at", jst_text(expires)}});
  });
}

void account_routes(httplib::Server &s, const std::shared_ptr<WebApp> &app) {
  s.Post("/account/minecraft/link/launcher", [app](const httplib::Request &req, httplib::Response &res) {
    nlohmann::json body;
    std::string token = access_token(req, res, body);
    if (token.empty()) return;
    // A missing or non-string ticket becomes an empty string, which matches no entry because
    // issued tickets start with "lt_".
    auto ticket = body.value("link_ticket", nlohmann::json()).is_string() ? body["link_ticket"].get<std::string>() : "";
    std::lock_guard lock(app->mu);
    auto t = app->tickets.find(ticket);
    if (t == app->tickets.end()) return json_reply(res, {{"error", "invalid_ticket"}}, 400);
    if (t->second) return json_reply(res, {{"error", "ticket_used"}}, 409);
    // Tested before the ticket is marked used, so a refusal for an already linked token leaves the
    // ticket usable.
    if (app->links.count(token)) return json_reply(res, {{"error", "already_linked"}}, 409);
    t->second = true;
    auto &link = app->links[token];
    link.linked_at = jst_text(Clock::now());
    json_reply(res, status_body(&link));
  });
  s.Post("/account/minecraft/unlink/launcher-token", [app](const httplib::Request &req, httplib::Response &res) {
    nlohmann::json body;
    std::string token = access_token(req, res, body);
    if (token.empty()) return;
    std::lock_guard lock(app->mu);
    // erase returns the number of entries removed, so zero means the token had no link. The ticket
    // behind a removed link stays used, and linking again takes a new one.
    if (!app->links.erase(token)) return json_reply(res, {{"error", "not_linked"}}, 404);
    json_reply(res, {{"ok", true}, {"linked", false}});
  });
  s.Post("/account/minecraft/link/status/launcher-token", [app](const httplib::Request &req, httplib::Response &res) {
    nlohmann::json body;
    std::string token = access_token(req, res, body);
    if (token.empty()) return;
    std::lock_guard lock(app->mu);
    auto it = app->links.find(token);
    json_reply(res, status_body(it == app->links.end() ? nullptr : &it->second));
  });
}

} // namespace

// Each handler holds its own shared_ptr copy, which keeps the state alive after this function
// returns and for as long as the server keeps the handlers.
void web_app_routes(httplib::Server &s) {
  auto app = std::make_shared<WebApp>();
  start_routes(s, app);
  account_routes(s, app);
  // Pages served from another origin (a browser during development) call these too.
  s.Options(R"(/(auth|account)/.*)", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
  // Runs after routing, so error replies and the empty 204 above carry these headers too. The
  // server holds a single post-routing handler; setting another one elsewhere would replace this.
  s.set_post_routing_handler([](const httplib::Request &req, httplib::Response &res) {
    if (req.path.rfind("/auth/", 0) == 0 || req.path.rfind("/account/", 0) == 0) {
      res.set_header("Access-Control-Allow-Origin", "*");
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Content-Type");
    }
  });
}

} // namespace fake
