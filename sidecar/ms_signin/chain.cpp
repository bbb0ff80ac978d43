#include "ms_signin/chain.hpp"

#include <algorithm>
#include <thread>

#include "ms_signin/messages.hpp"
#include "net/http.hpp"
#include "support/strings/text.hpp"

namespace molvarin::signin {

namespace {

using namespace std::chrono_literals;

// Used for both the authorize query and the token bodies. Only values are encoded, so keys must be
// literals that need no escaping.
std::string form_encode(std::initializer_list<std::pair<const char *, std::string>> fields) {
  std::string out;
  for (const auto &[k, v] : fields) {
    if (!out.empty()) out += '&';
    out += k;
    out += '=';
    out += text::percent_encode(v);
  }
  return out;
}

// A null flag means the work cannot be cancelled.
bool cancelled(const CancelFlag *c) { return c && c->load(); }

// Sleeps in short slices so a cancelled attempt ends quickly.
void pause(std::chrono::milliseconds d, const CancelFlag *cancel) {
  // Measured against the steady clock, so a change of the system time does not stretch or cut the
  // wait. A cancelled pause simply returns; call notices the flag at the top of its next round.
  auto until = std::chrono::steady_clock::now() + d;
  while (!cancelled(cancel) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(20ms, d));
}

// One call with the configured time limit; 429 is retried with growing pauses
// (at least the server's Retry-After), then reported as rate limiting.
Result<http::Response> call(const SigninConfig &c, const CancelFlag *cancel, http::Request req,
                            const std::string &step) {
  req.timeout = c.request_limit;
  req.cancelled = cancel; // a cancel ends a request in flight, not only the next one
  req.headers.push_back({"Accept", "application/json"});
  for (int attempt = 1;; ++attempt) {
    if (cancelled(cancel)) return err(msg::cancelled(step + ": cancelled"));
    auto r = http::send(req);
    if (!r.ok()) return err(msg::network(step + ": " + r.error()));
    if (r->status != 429) return r;
    if (attempt >= std::max(1, c.attempts))
      return err(msg::rate_limited(step + ": " + r->status_text() + " after " + std::to_string(attempt) + " tries"));
    auto delay = c.backoff_base * (1 << std::min(attempt - 1, 6));
    if (auto after = r->header("Retry-After")) {
      if (auto secs = text::parse_u32(text::trim(*after)))
        delay = std::max<std::chrono::milliseconds>(delay, std::chrono::seconds(std::min<uint32_t>(*secs, 60)));
    }
    pause(delay, cancel);
  }
}

// A JSON body posted through call().
Result<http::Response> post_json(const SigninConfig &c, const CancelFlag *cancel, std::string url, const json &body,
                                 const std::string &step) {
  http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  http::set_json_body(req, to_compact(body));
  return call(c, cancel, std::move(req), step);
}

Result<json> json_body(const http::Response &r, const std::string &step) {
  auto doc = parse_json(r.body, Duplicates::Allow);
  // A body that parses but is not an object is refused too, so callers can use find on the result.
  // The parser's message is added only when parsing itself failed.
  if (!doc.ok() || !doc->is_object())
    return err("invalid reply from " + step + (doc.ok() ? std::string() : ": " + doc.error()));
  return std::move(doc).value();
}

// A missing member and one of another type both give empty text, so callers need only one test for
// empty.
std::string str_member(const json &o, const char *key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "400 Bad Request, invalid_grant: <description>" from an OAuth error body.
std::string oauth_detail(const http::Response &r, std::string *error_code) {
  // The status line is the starting point, so a body that is not JSON still yields a usable
  // message. In that case error_code is left unchanged.
  std::string detail = r.status_text();
  auto doc = parse_json(r.body, Duplicates::Allow);
  if (doc.ok() && doc->is_object()) {
    std::string e = str_member(*doc, "error"), d = str_member(*doc, "error_description");
    if (error_code) *error_code = e;
    if (!e.empty()) detail += ", " + e;
    // Only the first line: the rest is trace and correlation data.
    if (!d.empty()) detail += ": " + d.substr(0, d.find_first_of("\r\n"));
  }
  return detail;
}

// "404 Not Found, NOT_FOUND" from the game services' error envelope.
std::string services_detail(const http::Response &r) {
  std::string detail = r.status_text();
  auto doc = parse_json(r.body, Duplicates::Allow);
  if (doc.ok() && doc->is_object()) {
    std::string e = str_member(*doc, "error");
    if (!e.empty()) detail += ", " + e;
  }
  return detail;
}

// Takes uhs from the first xui entry only. Both values are required because game_login joins them
// into one identity token.
Result<XboxToken> xbox_token(const json &doc, const std::string &step) {
  XboxToken t;
  t.token = str_member(doc, "Token");
  auto claims = doc.find("DisplayClaims");
  if (claims != doc.end() && claims->is_object()) {
    auto xui = claims->find("xui");
    if (xui != claims->end() && xui->is_array() && !xui->empty() && (*xui)[0].is_object())
      t.uhs = str_member((*xui)[0], "uhs");
  }
  if (t.token.empty() || t.uhs.empty()) return err(msg::xbox_failed(step + ": reply without Token or uhs"));
  return t;
}

} // namespace

json Profile::to_json() const {
  json p = json::object();
  p["id"] = id;
  p["name"] = name;
  p["skins"] = skins;
  p["capes"] = capes;
  return p;
}

std::string Chain::authorize_url(const std::string &redirect_uri, const std::string &state,
                                 const std::string &challenge) const {
  // The redirect address must be the same one later given to redeem_code, and the challenge must
  // be derived from the verifier sent there, or the server refuses the code.
  return c_.auth_url + "/authorize?" +
         form_encode({{"client_id", c_.client_id},
                      {"response_type", "code"},
                      {"redirect_uri", redirect_uri},
                      {"response_mode", "query"},
                      {"scope", kScopes},
                      {"state", state},
                      {"code_challenge", challenge},
                      {"code_challenge_method", "S256"},
                      {"prompt", "select_account"}});
}

Result<MsTokens> Chain::token_request(const std::string &form, const char *step, bool *refused) {
  http::Request req;
  req.method = "POST";
  req.url = c_.auth_url + "/token";
  req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  req.body = form;
  TRY_ASSIGN(http::Response r, call(c_, cancel_, req, step));
  if (!r.success()) {
    std::string code;
    std::string detail = std::string(step) + ": " + oauth_detail(r, &code);
    if (code == "invalid_grant" && refused) {
      *refused = true;
      return err(msg::sign_in_again(detail));
    }
    // The app registration itself is wrong (not a public client, or not for
    // personal accounts): signing in again cannot help.
    if (code == "invalid_client" || code == "unauthorized_client") return err(msg::client_misconfigured(detail));
    return err(msg::microsoft_failed(detail));
  }
  auto doc = json_body(r, step);
  if (!doc.ok()) return err(msg::microsoft_failed(doc.error()));
  MsTokens t{str_member(*doc, "access_token"), str_member(*doc, "refresh_token")};
  if (t.access_token.empty()) return err(msg::microsoft_failed(std::string(step) + ": reply without access_token"));
  return t;
}

Result<MsTokens> Chain::redeem_code(const std::string &code, const std::string &redirect_uri,
                                    const std::string &verifier) {
  return token_request(form_encode({{"client_id", c_.client_id},
                                    {"grant_type", "authorization_code"},
                                    {"code", code},
                                    {"redirect_uri", redirect_uri},
                                    {"code_verifier", verifier},
                                    {"scope", kScopes}}),
                       "Microsoft token", nullptr);
}

Result<MsTokens> Chain::refresh(const std::string &refresh_token, bool *refused) {
  // Cleared before the request, so after a network error or other failure the caller reads false
  // and can tell it from a refused grant.
  if (refused) *refused = false;
  return token_request(form_encode({{"client_id", c_.client_id},
                                    {"grant_type", "refresh_token"},
                                    {"refresh_token", refresh_token},
                                    {"scope", kScopes}}),
                       "Microsoft token refresh", refused);
}

Result<XboxToken> Chain::xbox_user(const std::string &ms_access_token) {
  json body = {{"Properties",
                {{"AuthMethod", "RPS"}, {"SiteName", "user.auth.xboxlive.com"}, {"RpsTicket", "d=" + ms_access_token}}},
               {"RelyingParty", "http://auth.xboxlive.com"},
               {"TokenType", "JWT"}};
  const std::string step = "Xbox user authentication";
  TRY_ASSIGN(http::Response r, post_json(c_, cancel_, c_.xbl_url + "/user/authenticate", body, step));
  if (!r.success()) return err(msg::xbox_failed(step + ": " + r.status_text()));
  TRY_ASSIGN(json doc, json_body(r, step));
  return xbox_token(doc, step);
}

Result<XboxToken> Chain::xsts(const std::string &xbl_token) {
  json body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", json::array({xbl_token})}}},
               {"RelyingParty", "rp://api.minecraftservices.com/"},
               {"TokenType", "JWT"}};
  const std::string step = "XSTS authorization";
  TRY_ASSIGN(http::Response r, post_json(c_, cancel_, c_.xsts_url + "/xsts/authorize", body, step));
  // Tested before the general failure because a 401 body can carry an XErr code that says why the
  // account was refused. Without an unsigned XErr it falls through to the plain status error.
  if (r.status == 401) {
    auto doc = parse_json(r.body, Duplicates::Allow);
    if (doc.ok() && doc->is_object()) {
      auto x = doc->find("XErr");
      if (x != doc->end() && x->is_number_unsigned())
        return err(msg::xsts_refused(x->get<uint64_t>(), str_member(*doc, "Redirect")));
    }
  }
  if (!r.success()) return err(msg::xbox_failed(step + ": " + r.status_text()));
  TRY_ASSIGN(json doc, json_body(r, step));
  return xbox_token(doc, step);
}

Result<GameToken> Chain::game_login(const XboxToken &xsts) {
  // The user hash and the token must come from the same XSTS reply; a hash "123" and token "abc"
  // give "XBL3.0 x=123;abc".
  json body = {{"identityToken", "XBL3.0 x=" + xsts.uhs + ";" + xsts.token}};
  const std::string step = "Minecraft login";
  TRY_ASSIGN(http::Response r, post_json(c_, cancel_, c_.mc_url + "/authentication/login_with_xbox", body, step));
  if (r.status == 403) return err(msg::not_approved(step + ": " + services_detail(r)));
  if (!r.success()) return err(msg::services_failed(step + ": " + services_detail(r)));
  TRY_ASSIGN(json doc, json_body(r, step));
  GameToken t;
  t.access_token = str_member(doc, "access_token");
  auto exp = doc.find("expires_in");
  // A missing or non-integer lifetime counts as 86400 seconds, one day.
  t.expires_in = exp != doc.end() && exp->is_number_integer() ? exp->get<int64_t>() : 86400;
  if (t.access_token.empty()) return err(msg::services_failed(step + ": reply without access_token"));
  return t;
}

Result<bool> Chain::owns_game(const std::string &game_token) {
  http::Request req;
  req.url = c_.mc_url + "/entitlements/mcstore";
  req.headers.push_back({"Authorization", "Bearer " + game_token});
  const std::string step = "Minecraft entitlements";
  TRY_ASSIGN(http::Response r, call(c_, cancel_, req, step));
  if (!r.success()) return err(msg::services_failed(step + ": " + services_detail(r)));
  TRY_ASSIGN(json doc, json_body(r, step));
  auto items = doc.find("items");
  // A successful reply without an items array means not owned, while a failed request is an error,
  // so callers can tell the two apart.
  if (items == doc.end() || !items->is_array()) return false;
  // Either name is enough, and entries that are not objects are skipped.
  return std::any_of(items->begin(), items->end(), [](const json &item) {
    if (!item.is_object()) return false;
    std::string name = str_member(item, "name");
    return name == "product_minecraft" || name == "game_minecraft";
  });
}

Result<std::optional<Profile>> Chain::profile(const std::string &game_token) {
  http::Request req;
  req.url = c_.mc_url + "/minecraft/profile";
  req.headers.push_back({"Authorization", "Bearer " + game_token});
  const std::string step = "Minecraft profile";
  TRY_ASSIGN(http::Response r, call(c_, cancel_, req, step));
  // Must come before the success test, which would otherwise turn an account without a profile
  // into an error.
  if (r.status == 404) return std::optional<Profile>();
  if (!r.success()) return err(msg::services_failed(step + ": " + services_detail(r)));
  TRY_ASSIGN(json doc, json_body(r, step));
  Profile p;
  p.id = str_member(doc, "id");
  p.name = str_member(doc, "name");
  // Skins and capes are optional; if absent or not arrays they stay empty arrays, so to_json still
  // writes arrays.
  if (auto s = doc.find("skins"); s != doc.end() && s->is_array()) p.skins = *s;
  if (auto s = doc.find("capes"); s != doc.end() && s->is_array()) p.capes = *s;
  if (p.id.empty() || p.name.empty()) return err(msg::services_failed(step + ": reply without id or name"));
  return std::optional<Profile>(std::move(p));
}

} // namespace molvarin::signin
