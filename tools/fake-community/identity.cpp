#include "identity.hpp"

#include "html.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "support/strings/text.hpp"

namespace fake {

namespace {

using nlohmann::json;

// EVP_EncodeBlock writes padded base64 plus a closing NUL, which the extra byte in the buffer is
// for; the returned length leaves the NUL out. Padding is then dropped and the two characters with
// a meaning in URLs are swapped: 32 bytes give 44 characters, 43 after the '=' is removed.
std::string b64url(const unsigned char *bytes, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  while (!out.empty() && out.back() == '=')
    out.pop_back();
  for (char &c : out)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// 24 bytes encode to exactly 32 characters without padding. The prefix shows which step issued a
// value, and the alphabet lets it go into a URL without percent-encoding.
std::string random_id(const char *prefix) {
  unsigned char bytes[24];
  RAND_bytes(bytes, sizeof bytes);
  return prefix + b64url(bytes, sizeof bytes);
}

// The PKCE S256 transform. Its output must match the client's challenge character for character,
// so it has to stay unpadded base64url.
std::string s256(const std::string &verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char *>(verifier.data()), verifier.size(), d);
  return b64url(d, sizeof d);
}

bool loopback_redirect(const std::string &uri) {
  return uri.rfind("http://127.0.0.1:", 0) == 0 || uri.rfind("http://localhost:", 0) == 0;
}

void reply(httplib::Response &res, const json &v, int status = 200) {
  res.status = status;
  res.set_content(v.dump(), "application/json; charset=utf-8");
}

void oauth_error(httplib::Response &res, const std::string &error, const std::string &why) {
  reply(res, {{"error", error}, {"error_description", why}}, 400);
}

// What has to survive from the authorize request until the token exchange: the redirect address
// and challenge are compared again there, while state is echoed back to the client in the
// redirect.
struct Pending {
  std::string redirect_uri, state, challenge;
};

// Everything the demo services have handed out; tokens live until the demo stops.
struct State {
  // Guards the containers below. It is not recursive, so a handler that holds it must not call
  // anything that locks it again.
  std::mutex mu;
  std::map<std::string, Pending> requests; // authorize request id -> request
  std::map<std::string, Pending> codes;    // one-use authorization codes
  // Being in a set is what makes a token valid. No issue time is kept, so the expires_in values in
  // the replies are announced but not enforced.
  std::set<std::string> refresh, ms_access, xbl, xsts, game;
};

json profile_json() {
  return {{"id", kDemoPlayerId},
          {"name", kDemoPlayerName},
          {"skins",
           {{{"id", "demo-skin"},
             {"state", "ACTIVE"},
             {"url", "http://textures.minecraft.net/texture/demo"},
             {"variant", "CLASSIC"}}}},
          {"capes", json::array()}};
}

// A missing header or another scheme gives an empty string, which no token set contains because
// issued tokens start with a prefix.
std::string bearer(const httplib::Request &req) {
  std::string h = req.get_header_value("Authorization");
  return h.rfind("Bearer ", 0) == 0 ? h.substr(7) : std::string();
}

void microsoft_routes(httplib::Server &s, const std::shared_ptr<State> &st) {
  s.Get("/ms/authorize", [st](const httplib::Request &req, httplib::Response &res) {
    auto q = [&](const char *k) { return req.get_param_value(k); };
    std::string scope = q("scope");
    std::string problem;
    if (q("client_id") != kDemoClientId)
      problem = "unknown client_id";
    else if (q("response_type") != "code")
      problem = "response_type must be code";
    else if (q("code_challenge_method") != "S256" || q("code_challenge").empty())
      problem = "PKCE S256 required";
    else if (!loopback_redirect(q("redirect_uri")))
      problem = "redirect_uri must be a loopback address";
    else if (q("state").empty())
      problem = "state required";
    else if (scope.find("XboxLive.signin") == scope.npos || scope.find("offline_access") == scope.npos)
      problem = "scope must include XboxLive.signin offline_access";
    // Shown as a page instead of a redirect, since the redirect address itself may be what failed
    // the checks.
    if (!problem.empty()) {
      res.status = 400;
      return res.set_content("<!doctype html><meta charset=utf-8><p>" + html_escape(problem),
                             "text/html; charset=utf-8");
    }
    std::string id = random_id("req-");
    {
      std::lock_guard l(st->mu);
      // The page carries just the id; redirect address, state and challenge stay on this side, so
      // the approve and deny links cannot change them.
      st->requests[id] = {q("redirect_uri"), q("state"), q("code_challenge")};
    }
    res.set_content(std::string("<!doctype html><html lang=ja><meta charset=utf-8><title>デモのサインイン</title>"
                                "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\">"
                                "<h1>molvarin デモ サインイン</h1><p>デモ用のプレイヤー「") +
                        kDemoPlayerName +
                        "」としてサインインします。</p>"
                        "<p><a id=approve href=\"/ms/approve?request=" +
                        id +
                        "\" style=\"font-size:1.4em\">デモプレイヤーでサインイン</a></p>"
                        "<p><a id=deny href=\"/ms/deny?request=" +
                        id + "\">キャンセル</a></p></body></html>",
                    "text/html; charset=utf-8");
  });
  // Builds both link handlers, which differ in the outcome but share the lookup and the removal of
  // the request.
  auto finish = [st](bool approve) {
    return [st, approve](const httplib::Request &req, httplib::Response &res) {
      Pending p;
      {
        std::lock_guard l(st->mu);
        auto it = st->requests.find(req.get_param_value("request"));
        if (it == st->requests.end()) {
          res.status = 404;
          return res.set_content("unknown sign-in request", "text/plain");
        }
        p = it->second;
        // Removing the request makes each sign-in page good for one answer: a second click on
        // either link gets the 404 above.
        st->requests.erase(it);
        if (approve) {
          std::string code = random_id("code-");
          st->codes[code] = p;
          return res.set_redirect(
              p.redirect_uri + "?code=" + code + "&state=" + molvarin::text::percent_encode(p.state), 302);
        }
      }
      res.set_redirect(p.redirect_uri + "?error=access_denied&error_description=" +
                           molvarin::text::percent_encode("The user declined the sign-in.") +
                           "&state=" + molvarin::text::percent_encode(p.state),
                       302);
    };
  };
  s.Get("/ms/approve", finish(true));
  s.Get("/ms/deny", finish(false));

  s.Post("/ms/token", [st](const httplib::Request &req, httplib::Response &res) {
    auto f = [&](const char *k) { return req.get_param_value(k); };
    if (req.has_param("client_secret")) return oauth_error(res, "invalid_request", "public clients send no secret");
    if (f("client_id") != kDemoClientId) return oauth_error(res, "invalid_client", "unknown client_id");
    // Held to the end of the handler, so looking up a grant, using it up and storing the new
    // tokens happen as one step; two requests with the same code cannot both succeed.
    std::lock_guard l(st->mu);
    if (f("grant_type") == "authorization_code") {
      auto it = st->codes.find(f("code"));
      if (it == st->codes.end()) return oauth_error(res, "invalid_grant", "unknown or used code");
      Pending p = it->second;
      // The code is used up before the remaining checks, so an exchange with a wrong redirect_uri
      // or verifier also spends it and the client has to sign in again.
      st->codes.erase(it);
      if (f("redirect_uri") != p.redirect_uri) return oauth_error(res, "invalid_grant", "redirect_uri differs");
      if (s256(f("code_verifier")) != p.challenge) return oauth_error(res, "invalid_grant", "code_verifier mismatch");
    } else if (f("grant_type") == "refresh_token") {
      // erase returns how many entries it removed, so one call both checks and retires the token.
      // A refresh token works once; the reply below carries its successor.
      if (!st->refresh.erase(f("refresh_token"))) return oauth_error(res, "invalid_grant", "refresh token refused");
    } else {
      return oauth_error(res, "unsupported_grant_type", "grant_type");
    }
    std::string access = random_id("ms-"), refresh = random_id("rt-");
    st->ms_access.insert(access);
    st->refresh.insert(refresh);
    reply(res, {{"token_type", "Bearer"},
                {"scope", "XboxLive.signin offline_access"},
                {"expires_in", 3600},
                {"access_token", access},
                {"refresh_token", refresh}});
  });
}

void xbox_routes(httplib::Server &s, const std::shared_ptr<State> &st) {
  s.Post("/xbl/user/authenticate", [st](const httplib::Request &req, httplib::Response &res) {
    // With exceptions turned off, malformed JSON yields a discarded value that fails is_object()
    // instead of throwing.
    json b = json::parse(req.body, nullptr, false);
    std::string ticket = b.is_object() ? b["Properties"].value("RpsTicket", "") : "";
    std::lock_guard l(st->mu);
    // The order matters: the prefix test makes substr(2) valid, and it also fails for the empty
    // ticket of a non-object body, so b.value() is not reached on one.
    if (ticket.rfind("d=", 0) != 0 || !st->ms_access.count(ticket.substr(2)) ||
        b.value("RelyingParty", "") != "http://auth.xboxlive.com")
      return reply(res, json::object(), 401);
    std::string t = random_id("xbl-");
    st->xbl.insert(t);
    reply(res, {{"Token", t}, {"DisplayClaims", {{"xui", {{{"uhs", "demo-uhs"}}}}}}});
  });
  s.Post("/xsts/xsts/authorize", [st](const httplib::Request &req, httplib::Response &res) {
    json b = json::parse(req.body, nullptr, false);
    std::lock_guard l(st->mu);
    // Each test protects the next. Indexing a missing key inserts null, which then fails
    // is_array(); the element is read as a string only after its type has been checked.
    bool ok = b.is_object() && b["Properties"]["UserTokens"].is_array() && b["Properties"]["UserTokens"].size() == 1 &&
              b["Properties"]["UserTokens"][0].is_string() &&
              st->xbl.count(b["Properties"]["UserTokens"][0].get<std::string>()) &&
              b.value("RelyingParty", "") == "rp://api.minecraftservices.com/";
    if (!ok) return reply(res, {{"Identity", "0"}, {"XErr", 2148916233ULL}, {"Message", ""}}, 401);
    std::string t = random_id("xsts-");
    st->xsts.insert(t);
    reply(res, {{"Token", t}, {"DisplayClaims", {{"xui", {{{"uhs", "demo-uhs"}}}}}}});
  });
}

void game_routes(httplib::Server &s, const std::shared_ptr<State> &st) {
  s.Post("/mc/authentication/login_with_xbox", [st](const httplib::Request &req, httplib::Response &res) {
    json b = json::parse(req.body, nullptr, false);
    std::string id = b.is_object() ? b.value("identityToken", "") : "";
    // The hash in this prefix must equal the uhs value in the two replies of xbox_routes, because
    // the client builds the identity token from that value and the XSTS token.
    const std::string prefix = "XBL3.0 x=demo-uhs;";
    std::lock_guard l(st->mu);
    if (id.rfind(prefix, 0) != 0 || !st->xsts.count(id.substr(prefix.size())))
      return reply(res, {{"path", "/authentication/login_with_xbox"}, {"error", "UnauthorizedOperationException"}},
                   401);
    std::string t = random_id("mc-");
    st->game.insert(t);
    reply(res, {{"username", "demo-internal"},
                {"roles", json::array()},
                {"access_token", t},
                {"token_type", "Bearer"},
                {"expires_in", 86400}});
  });
  s.Get("/mc/entitlements/mcstore", [st](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard l(st->mu);
    if (!st->game.count(bearer(req))) return reply(res, json::object(), 401);
    reply(res, {{"items",
                 {{{"name", "product_minecraft"}, {"signature", "demo"}},
                  {{"name", "game_minecraft"}, {"signature", "demo"}}}},
                {"signature", "demo"},
                {"keyId", "1"}});
  });
  s.Get("/mc/minecraft/profile", [st](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard l(st->mu);
    if (!st->game.count(bearer(req))) return reply(res, json::object(), 401);
    reply(res, profile_json());
  });
}

} // namespace

// Registers the handlers with one common State, which lives as long as the handlers that captured
// it. The path suffixes here must match the route prefixes above, and base must be the address of
// s. The result begins with a space so that it can be appended to the ready line.
std::string identity_routes(httplib::Server &s, const std::string &base) {
  auto st = std::make_shared<State>();
  microsoft_routes(s, st);
  xbox_routes(s, st);
  game_routes(s, st);
  return std::string(" MOLVARIN_MS_CLIENT_ID=") + kDemoClientId + " MOLVARIN_MS_AUTH_URL=" + base + "/ms" +
         " MOLVARIN_XBL_URL=" + base + "/xbl" + " MOLVARIN_XSTS_URL=" + base + "/xsts" +
         " MOLVARIN_MC_SERVICES_URL=" + base + "/mc";
}

} // namespace fake
