// Loopback stand-ins for the Microsoft token service, Xbox, XSTS and the game
// services, with knobs for each failure and a record of what they were sent.
// Every secret they hand out contains "CANARY" so leaks are easy to find.
#pragma once

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/json/json.hpp"
#include "support/strings/base64.hpp"
#include "testing/loopback_server.hpp"

namespace molvarin::testing {

// Plays the sign-in chain from the authorize page to the game profile on one loopback server. Each
// step hands out a token that the next one checks, so a client that skips a step or mixes up
// tokens is refused. The constructor registers the handlers; a test sets the knobs, calls start()
// and points the client at the four base addresses. Handlers run on the server's threads and share
// their records with the test under mu_. b64url_sha256 ties a code exchange to the authorize visit
// before it, as PKCE asks.
inline std::string b64url_sha256(const std::string &s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char *>(s.data()), s.size(), d);
  std::string out = base64::encode(std::string(reinterpret_cast<char *>(d), sizeof d));
  // PKCE uses base64url without padding: the 32 hash bytes encode to 44 characters, the last a
  // "=", so 43 stay.
  while (!out.empty() && out.back() == '=')
    out.pop_back();
  for (char &c : out)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

using Params = std::map<std::string, std::string>;

class FakeIdentity {
public:
  // Approve and Deny redirect back with a code or an error. WrongState sends a good code with a
  // changed state, and Stay shows a page without redirecting, so no callback comes.
  enum class Authorize { Approve, Deny, WrongState, Stay };

  // Knobs, set before the flow starts.
  Authorize authorize = Authorize::Approve;
  // Turns down refresh grants only; a code exchange still works.
  bool refuse_refresh = false;
  // When set, the XSTS step answers 401 with this number in XErr, along with xerr_redirect.
  std::optional<uint64_t> xerr;
  std::string xerr_redirect;
  bool confidential_client = false; // the app registration wants a client secret (AADSTS7000218)
  int login_status = 200;           // 403, 500...
  // Counted down by the handler and looked at before login_status: with 2, the first two logins
  // get 429 and the third goes on to the other checks.
  int login_429_times = 0;          // 429 answers before the first success
  // When false, the entitlement list is empty but the status is still 200.
  bool entitled = true;
  bool has_profile = true;
  int64_t game_expires_in = 86400;
  // While true the Xbox step takes the request and does not answer (30 s at most).
  std::atomic<bool> hold_xbl{false};

  static constexpr const char *kCode = "CANARY-code-1";
  static constexpr const char *kMsAccess = "CANARY-ms-access";
  static constexpr const char *kXbl = "CANARY-xbl";
  static constexpr const char *kXsts = "CANARY-xsts";
  static constexpr const char *kUuid = "0f3c9a1e5b7d4c2a8e6f1b3d5a7c9e0f";

  FakeIdentity() { routes(); }
  ~FakeIdentity() {
    hold_xbl = false; // a held request ends before the server stops
    // Stopped here in the body, while the members that the handlers use still exist.
    server_.stop();
  }
  FakeIdentity(const FakeIdentity &) = delete;
  FakeIdentity &operator=(const FakeIdentity &) = delete;
  std::string start() { return server_.start(); }
  std::string ms_url() const { return server_.url("/ms"); }
  std::string xbl_url() const { return server_.url("/xbl"); }
  std::string xsts_url() const { return server_.url("/xsts"); }
  std::string mc_url() const { return server_.url("/mc"); }

  // Empty until the first visit; a later visit replaces the earlier one.
  std::optional<Params> authorize_query() {
    std::lock_guard l(mu_);
    return authorize_query_;
  }
  // In order of arrival, refused requests included.
  std::vector<Params> token_requests() {
    std::lock_guard l(mu_);
    return token_requests_;
  }
  // Takes the short names given to count(), such as "xbl" or "login", not URL paths. Only JSON
  // requests leave a body here, so form posts to the token step are found in token_requests()
  // instead.
  std::vector<nlohmann::json> bodies(const std::string &path) {
    std::lock_guard l(mu_);
    return bodies_[path];
  }
  // Refused requests count too: two 429 answers and then a success make 3 hits for "login".
  int hits(const std::string &path) {
    std::lock_guard l(mu_);
    return hits_[path];
  }
  std::string refresh_token() {
    std::lock_guard l(mu_);
    return refresh_;
  }
  std::string game_token() {
    std::lock_guard l(mu_);
    return game_;
  }
  // A refresh token the fake accepts, e.g. for a session written by a test.
  void set_refresh_token(const std::string &t) {
    std::lock_guard l(mu_);
    refresh_ = t;
  }

private:
  static Params params(const httplib::Request &req) {
    Params p;
    // httplib puts query and form fields in the same map, so this serves both authorize and token.
    // Of a repeated field the last value stays.
    for (const auto &[k, v] : req.params)
      p[k] = v;
    return p;
  }
  static void reply(httplib::Response &res, const nlohmann::json &v, int status = 200) {
    res.status = status;
    res.set_content(v.dump(), "application/json");
  }
  void count(const std::string &path, const httplib::Request &req) {
    std::lock_guard l(mu_);
    hits_[path]++;
    // With exceptions off, a malformed body is kept as a discarded value instead of throwing
    // inside the handler.
    if (!req.body.empty() && req.get_header_value("Content-Type").find("json") != std::string::npos)
      bodies_[path].push_back(nlohmann::json::parse(req.body, nullptr, false));
  }

  void routes() {
    auto &s = server_.server;
    s.Get("/ms/authorize", [this](const httplib::Request &req, httplib::Response &res) {
      // The query first: a test that sees the visit counted reads this visit's query.
      Params q = params(req);
      {
        std::lock_guard l(mu_);
        authorize_query_ = q;
      }
      count("authorize", req);
      std::string back = q["redirect_uri"];
      std::string state = q["state"];
      switch (authorize) {
      case Authorize::Approve:
        // The code is added with "?", so redirect_uri must have no query of its own.
        return res.set_redirect(back + "?code=" + kCode + "&state=" + state, 302);
      case Authorize::Deny:
        return res.set_redirect(back + "?error=access_denied&error_description=The+user+declined&state=" + state, 302);
      case Authorize::WrongState:
        return res.set_redirect(back + "?code=" + kCode + "&state=not-" + state, 302);
      case Authorize::Stay:
        return res.set_content("<p>sign in</p>", "text/html");
      }
    });
    s.Post("/ms/token", [this](const httplib::Request &req, httplib::Response &res) {
      // count() takes and releases mu_ itself, so it has to run before this handler locks the
      // mutex, which is not recursive.
      count("token", req);
      Params f = params(req);
      std::optional<Params> az;
      {
        std::lock_guard l(mu_);
        token_requests_.push_back(f);
        az = authorize_query_;
      }
      auto refuse = [&] {
        reply(res, {{"error", "invalid_grant"}, {"error_description", "AADSTS70000: refused"}}, 400);
      };
      // The client is a public one: sending any secret is refused, as is a missing client id.
      if (f.count("client_secret") || f["client_id"].empty()) return refuse();
      if (confidential_client)
        return reply(res,
                     {{"error", "invalid_client"},
                      {"error_description", "AADSTS7000218: The request body must contain the following parameter: "
                                            "'client_assertion' or 'client_secret'.\r\nTrace ID: 1"}},
                     401);
      // Held until the reply is built, since refresh_ is both changed and read below; refuse()
      // takes no lock.
      std::lock_guard l(mu_);
      if (f["grant_type"] == "authorization_code") {
        // The code is good only with the redirect address of the latest authorize visit and a
        // verifier whose hash equals that visit's challenge.
        if (!az || f["code"] != kCode || f["redirect_uri"] != (*az)["redirect_uri"] ||
            b64url_sha256(f["code_verifier"]) != (*az)["code_challenge"])
          return refuse();
        refresh_ = "CANARY-refresh-1";
      } else if (f["grant_type"] == "refresh_token") {
        if (refuse_refresh || f["refresh_token"] != refresh_) return refuse();
        // Each refresh replaces the token, and the old one is refused from then on. The first
        // refresh raises rotations_ from 0 to 1 and hands out "CANARY-refresh-2".
        refresh_ = "CANARY-refresh-" + std::to_string(++rotations_ + 1);
      } else {
        return refuse();
      }
      reply(res, {{"access_token", kMsAccess},
                  {"token_type", "Bearer"},
                  {"expires_in", 3599},
                  {"scope", "XboxLive.signin offline_access"},
                  {"refresh_token", refresh_}});
    });
    s.Post("/xbl/user/authenticate", [this](const httplib::Request &req, httplib::Response &res) {
      count("xbl", req);
      // 3000 naps of 10 ms make the 30 s limit. Once released, the request is answered as usual.
      for (int i = 0; hold_xbl && i < 3000; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      auto b = nlohmann::json::parse(req.body, nullptr, false);
      if (!b.is_object() || b["Properties"]["RpsTicket"] != std::string("d=") + kMsAccess ||
          b["RelyingParty"] != "http://auth.xboxlive.com")
        return reply(res, nlohmann::json::object(), 400);
      reply(res, {{"Token", kXbl}, {"DisplayClaims", {{"xui", {{{"uhs", "uhs-of-xbl"}}}}}}});
    });
    s.Post("/xsts/xsts/authorize", [this](const httplib::Request &req, httplib::Response &res) {
      count("xsts", req);
      if (xerr)
        return reply(res, {{"Identity", "0"}, {"XErr", *xerr}, {"Message", ""}, {"Redirect", xerr_redirect}}, 401);
      auto b = nlohmann::json::parse(req.body, nullptr, false);
      if (!b.is_object() || b["Properties"]["UserTokens"] != nlohmann::json::array({kXbl}) ||
          b["RelyingParty"] != "rp://api.minecraftservices.com/")
        return reply(res, nlohmann::json::object(), 400);
      // The user hash differs from the one in the Xbox answer, and the login step accepts only
      // this one, so a client that uses the wrong hash is caught.
      reply(res, {{"Token", kXsts}, {"DisplayClaims", {{"xui", {{{"uhs", "uhs-of-xsts"}}}}}}});
    });
    s.Post("/mc/authentication/login_with_xbox", [this](const httplib::Request &req, httplib::Response &res) {
      count("login", req);
      if (login_429_times > 0) {
        login_429_times--;
        return reply(res, {{"error", "TOO_MANY_REQUESTS"}}, 429);
      }
      if (login_status != 200) return reply(res, {{"path", "/authentication/login_with_xbox"}}, login_status);
      auto b = nlohmann::json::parse(req.body, nullptr, false);
      if (!b.is_object() || b["identityToken"] != std::string("XBL3.0 x=uhs-of-xsts;") + kXsts)
        return reply(res, {{"error", "bad identity token"}}, 400);
      std::lock_guard l(mu_);
      // Each login makes a new game token, and bearer_ok compares with the latest only, so a
      // second login ends the use of "CANARY-game-1".
      game_ = "CANARY-game-" + std::to_string(++logins_);
      reply(res, {{"username", "internal"},
                  {"access_token", game_},
                  {"token_type", "Bearer"},
                  {"expires_in", game_expires_in}});
    });
    // A local of routes(), captured by copy below because the handlers outlive this call.
    auto bearer_ok = [this](const httplib::Request &req) {
      std::lock_guard l(mu_);
      return req.get_header_value("Authorization") == "Bearer " + game_;
    };
    s.Get("/mc/entitlements/mcstore", [this, bearer_ok](const httplib::Request &req, httplib::Response &res) {
      count("entitlements", req);
      if (!bearer_ok(req)) return reply(res, nlohmann::json::object(), 401);
      // An explicit array, so that a player without the game gets [] and not null.
      nlohmann::json items = nlohmann::json::array();
      if (entitled)
        items = {{{"name", "product_minecraft"}, {"signature", "x"}}, {{"name", "game_minecraft"}, {"signature", "y"}}};
      reply(res, {{"items", items}, {"signature", "z"}, {"keyId", "1"}});
    });
    s.Get("/mc/minecraft/profile", [this, bearer_ok](const httplib::Request &req, httplib::Response &res) {
      count("profile", req);
      if (!bearer_ok(req)) return reply(res, nlohmann::json::object(), 401);
      // Checked after the token, so 404 means a valid sign-in without a profile and 401 a wrong
      // token.
      if (!has_profile)
        return reply(res, {{"path", "/minecraft/profile"}, {"error", "NOT_FOUND"}, {"errorMessage", "no profile"}},
                     404);
      reply(res, {{"id", kUuid},
                  {"name", "Yukimi_dev"},
                  {"skins", {{{"id", "s1"}, {"state", "ACTIVE"}, {"url", "http://textures/s1"}, {"variant", "SLIM"}}}},
                  {"capes", nlohmann::json::array()}});
    });
  }

  LoopbackServer server_;
  // Guards the records, tokens and counters below; the knobs are outside it.
  std::mutex mu_;
  std::optional<Params> authorize_query_;
  std::vector<Params> token_requests_;
  std::map<std::string, std::vector<nlohmann::json>> bodies_;
  std::map<std::string, int> hits_;
  std::string refresh_;
  std::string game_;
  int rotations_ = 0;
  int logins_ = 0;
};

} // namespace molvarin::testing
