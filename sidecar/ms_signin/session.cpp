/*
 * Turns a Session into compact JSON and back, and keeps that JSON in one file. store_session
 * writes what serialize_session produces, and load_session passes the file's text through
 * parse_session, turning any failure on the way into nullopt. The refresh token is either in the
 * JSON itself or replaced by a marker, and both directions follow token_in_keyring for that
 * choice.
 */
#include "ms_signin/session.hpp"

#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::signin {

namespace {
constexpr const char *kKeyringMarker = "secret-service";
} // namespace

std::string serialize_session(const Session &s) {
  json out = json::object();
  out["version"] = 1;
  // The marker and the token exclude each other: with the marker set, s.refresh_token is not
  // written even if the field is filled.
  if (s.token_in_keyring)
    out["refresh_token_store"] = kKeyringMarker;
  else
    out["refresh_token"] = s.refresh_token;
  if (!s.token_in_keyring && s.keyring_unsettled) out["keyring_unsettled"] = true;
  out["access_token"] = s.access_token;
  out["expires_at"] = s.expires_at;
  out["client_token"] = s.client_token;
  out["profile"] = s.profile.to_json();
  return to_compact(out);
}

Result<Session> parse_session(std::string_view text) {
  TRY_ASSIGN(json doc, parse_json(text));
  TRY_ASSIGN(auto r, FieldReader::of(doc, "session"));
  Session s;
  TRY_ASSIGN(auto place, r.opt_string("refresh_token_store"));
  // A marker other than the known one fails the parse, so an unknown place for the token is not
  // mistaken for the keyring.
  if (place && *place != kKeyringMarker) return err("session: unknown refresh_token_store " + *place);
  s.token_in_keyring = place.has_value();
  if (!s.token_in_keyring) { TRY_ASSIGN(s.refresh_token, r.req_string("refresh_token")); }
  TRY_ASSIGN(auto unsettled, r.opt_bool("keyring_unsettled"));
  // The mark only counts while the file holds the token; next to a keyring marker it is read as
  // false.
  s.keyring_unsettled = !s.token_in_keyring && unsettled.value_or(false);
  TRY_ASSIGN(s.access_token, r.req_string("access_token"));
  TRY_ASSIGN(s.expires_at, r.req_i64("expires_at"));
  TRY_ASSIGN(s.client_token, r.req_string("client_token"));
  TRY_ASSIGN(json profile, r.req_any("profile"));
  TRY_ASSIGN(auto p, FieldReader::of(profile, "profile"));
  TRY_ASSIGN(s.profile.id, p.req_string("id"));
  TRY_ASSIGN(s.profile.name, p.req_string("name"));
  TRY_ASSIGN(s.profile.skins, p.req_any("skins"));
  TRY_ASSIGN(s.profile.capes, p.req_any("capes"));
  // An empty refresh token is accepted only with the keyring marker, since fetch_refresh_token
  // fills it in later.
  if ((s.refresh_token.empty() && !s.token_in_keyring) || s.profile.id.empty())
    return err("session without refresh token or profile");
  return s;
}

std::optional<Session> load_session(const std::filesystem::path &file) {
  auto text = fs::read_file(file);
  if (!text.ok()) return std::nullopt;
  auto s = parse_session(*text);
  if (!s.ok()) return std::nullopt;
  return std::move(s).value();
}

Status store_session(const std::filesystem::path &file, const Session &s) {
  TRY_STATUS(fs::create_dirs(file.parent_path()));
  return fs::write_file_atomic(file, serialize_session(s), fs::Privacy::OwnerOnly);
}

void clear_session(const std::filesystem::path &file) {
  // With an error_code, remove reports failure without throwing, and a file that is already gone
  // is no error.
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

json auth_data(const Session &s) {
  json meta = {{"type", "msa"}, {"expires_at", s.expires_at}};
  json mclc = {{"access_token", s.access_token}, {"client_token", s.client_token},    {"uuid", s.profile.id},
               {"name", s.profile.name},         {"user_properties", json::object()}, {"meta", meta}};
  return json{{"mclc", mclc}, {"profile", s.profile.to_json()}};
}

bool same_player(const std::string &a, const std::string &b) {
  auto norm = [](const std::string &s) {
    std::string out;
    for (char c : text::ascii_lower(s))
      if (c != '-') out += c;
    return out;
  };
  // "AB-12" and "ab12" both become "ab12" and match. An empty a matches nothing, not even an empty
  // b.
  return !a.empty() && norm(a) == norm(b);
}

} // namespace molvarin::signin
