#include "store/account.hpp"

#include <algorithm>
#include <vector>

#include "store/log.hpp"
#include "support/files/fs.hpp"
#include "support/system/secret_store.hpp"

namespace molvarin::store {

namespace {

std::string_view drop_boms(std::string_view s) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // Removes repeated marks too. On text shorter than three bytes substr returns what there is, so
  // the comparison fails without reading past the end.
  while (s.substr(0, kBom.size()) == kBom)
    s.remove_prefix(kBom.size());
  return s;
}

// The file holds the access token, so it is written for its owner only, and atomically so that a
// reader does not meet a half-written one.
Status write_auth(const stdfs::path &p, const AuthConfig &a) {
  return fs::write_file_atomic(p, serialize_auth_config(a), fs::Privacy::OwnerOnly);
}

// The player of the sidecar's session file, whose refresh token the desktop's
// keyring may hold; empty when the file names none.
std::string session_player(const stdfs::path &session) {
  // Every failure from here on gives an empty name, which logout takes to mean that there is no
  // keyring item to erase.
  auto text = fs::read_file(session);
  if (!text.ok()) return "";
  auto doc = parse_json(*text);
  if (!doc.ok() || !doc->is_object()) return "";
  auto profile = doc->find("profile");
  if (profile == doc->end() || !profile->is_object()) return "";
  auto id = profile->find("id");
  return id != profile->end() && id->is_string() ? id->get<std::string>() : "";
}

// Players whose keyring item a sign-out could not remove (a locked keyring,
// none answering): the next start tries again.
constexpr const char *kPendingRemovals = "keyring_removals.json";

std::vector<std::string> read_pending_removals(const stdfs::path &file) {
  std::vector<std::string> out;
  auto text = fs::read_file(file);
  if (!text.ok()) return out;
  auto doc = parse_json(*text);
  if (!doc.ok() || !doc->is_object() || !doc->contains("players") || !(*doc)["players"].is_array()) return out;
  for (const auto &p : (*doc)["players"])
    if (p.is_string() && !p.get<std::string>().empty()) out.push_back(p.get<std::string>());
  return out;
}

Status write_pending_removals(const stdfs::path &file, const std::vector<std::string> &players) {
  std::error_code ec;
  if (players.empty()) {
    stdfs::remove(file, ec);
    return {};
  }
  TRY_STATUS(fs::create_dirs(file.parent_path()));
  return fs::write_file_atomic(file, to_compact(json{{"players", players}}), fs::Privacy::OwnerOnly);
}

// Removes the player's item; says in the log what became of it, and whether a later start tries again.
bool remove_keyring_item(const std::string &player, const char *when) {
  auto erased = secrets::erase(secrets::ms_refresh_token_key(player), std::chrono::seconds(3));
  if (erased.ok())
    append_launcher_log(std::string("Sign-in token removed from the ") + secrets::store_name() + when);
  else
    append_launcher_log("Sign-in token not removed from the " + secrets::store_name() + when + ": " + erased.error() +
                        "; the next start tries again");
  return erased.ok();
}

} // namespace

void retry_keyring_removals() {
  auto dir = config_dir();
  if (!dir.ok()) return;
  stdfs::path file = *dir / "config" / kPendingRemovals;
  std::vector<std::string> left;
  for (const auto &player : read_pending_removals(file))
    if (!remove_keyring_item(player, " (left by an earlier sign-out)")) left.push_back(player);
  (void)write_pending_removals(file, left);
}

// mclc is accepted in whatever JSON shape it arrives, so the shape is checked here. Empty text
// stands for a missing or non-string token, and update_auth_token depends on that to refuse it.
std::string SidecarAuthResponse::access_token() const {
  if (mclc.is_object()) {
    auto it = mclc.find("access_token");
    if (it != mclc.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

Result<AuthConfig> parse_auth_config(std::string_view text) {
  TRY_ASSIGN(json doc, parse_json(text));
  TRY_ASSIGN(auto r, FieldReader::of(doc, "struct AuthConfig"));
  AuthConfig a;
  TRY_ASSIGN(a.access_token, r.req_string("access_token"));
  TRY_ASSIGN(a.player_name, r.req_string("player_name"));
  TRY_ASSIGN(a.player_uuid, r.req_string("player_uuid"));
  return a;
}

std::string serialize_auth_config(const AuthConfig &a) {
  ordered_json out = ordered_json::object();
  out["access_token"] = a.access_token;
  out["player_name"] = a.player_name;
  out["player_uuid"] = a.player_uuid;
  return to_compact(out);
}

Result<SidecarAuthResponse> parse_sidecar_auth_response(std::string_view text) {
  TRY_ASSIGN(json doc, parse_json(text));
  TRY_ASSIGN(auto r, FieldReader::of(doc, "struct SidecarAuthResponse"));
  SidecarAuthResponse resp;
  TRY_ASSIGN(resp.mclc, r.req_any("mclc"));
  TRY_ASSIGN(json profile, r.req_any("profile"));
  TRY_ASSIGN(auto p, FieldReader::of(profile, "struct MinecraftProfile"));
  TRY_ASSIGN(resp.profile.id, p.req_string("id"));
  TRY_ASSIGN(resp.profile.name, p.req_string("name"));
  // skins and capes are required but not kept: an answer without them fails, though nothing here
  // uses their values.
  TRY_STATUS(p.req_any("skins"));
  TRY_STATUS(p.req_any("capes"));
  return resp;
}

Result<stdfs::path> auth_path() {
  TRY_ASSIGN(stdfs::path dir, config_dir());
  return dir / "config" / "auth.json";
}

Status save_signed_in_account(const std::string &token_data) {
  append_launcher_log("save_auth_info called. Data len: " + std::to_string(token_data.size()));
  auto resp = parse_sidecar_auth_response(token_data);
  if (!resp.ok()) return err("Invalid token data: " + resp.error());
  AuthConfig a{resp->access_token(), resp->profile.name, resp->profile.id};
  TRY_ASSIGN(stdfs::path p, auth_path());
  TRY_STATUS(fs::create_dirs(p.parent_path()));
  if (auto s = write_auth(p, a); !s.ok()) return err("Failed to save auth info: " + s.error());
  append_launcher_log("Auth info saved successfully to " + fs::path_text(p));
  return {};
}

Status save_renewed_token(const std::string &token_data) {
  append_launcher_log("update_auth_token called. Data len: " + std::to_string(token_data.size()));
  auto resp = parse_sidecar_auth_response(token_data);
  if (!resp.ok()) return err("Invalid token data: " + resp.error());
  std::string token = resp->access_token();
  if (token.empty()) return err("Refreshed access_token is empty. Not saving.");
  TRY_ASSIGN(stdfs::path p, auth_path());
  std::optional<AuthConfig> stored;
  if (fs::exists(p)) {
    auto read = fs::read_file(p); // a failed read counts as empty text
    std::string text = read.ok() ? *read : std::string();
    if (auto parsed = parse_auth_config(drop_boms(text)); parsed.ok()) stored = std::move(*parsed);
  }
  AuthConfig a;
  a.access_token = token;
  a.player_name = stored && !stored->player_name.empty() ? stored->player_name : resp->profile.name;
  a.player_uuid = stored && !stored->player_uuid.empty() ? stored->player_uuid : resp->profile.id;
  TRY_STATUS(fs::create_dirs(p.parent_path()));
  if (auto s = write_auth(p, a); !s.ok()) return err("Failed to update auth token: " + s.error());
  append_launcher_log("Auth token updated successfully to " + fs::path_text(p));
  return {};
}

Result<std::optional<AuthConfig>> read_account() {
  TRY_ASSIGN(stdfs::path p, auth_path());
  if (!fs::exists(p)) return std::optional<AuthConfig>{};
  TRY_ASSIGN(std::string text, fs::read_file(p));
  if (!fs::is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  TRY_ASSIGN(AuthConfig a, parse_auth_config(text));
  return std::optional<AuthConfig>(std::move(a));
}

Status sign_out() {
  TRY_ASSIGN(stdfs::path p, auth_path());
  std::error_code ec;
  if (fs::exists(p) && !stdfs::remove(p, ec) && ec) return err("Failed to delete auth file: " + fs::os_error_text(ec));
  stdfs::path session = p.parent_path() / "sidecar_session.json";
  // The keyring item goes first: without the file nothing names it any more.
  if (std::string player = session_player(session); !player.empty() && !remove_keyring_item(player, "")) {
    stdfs::path pending = p.parent_path() / kPendingRemovals;
    auto players = read_pending_removals(pending);
    if (std::find(players.begin(), players.end(), player) == players.end()) players.push_back(player);
    if (auto w = write_pending_removals(pending, players); !w.ok())
      append_launcher_log("Could not note the sign-in token for removal at the next start: " + w.error());
  }
  if (fs::exists(session) && !stdfs::remove(session, ec) && ec)
    return err("Failed to delete session file: " + fs::os_error_text(ec));
  return {};
}

// Unlike get_auth_info, a missing file is an error here. Read and parse failures are logged as
// well as returned, and leading byte order marks are tolerated.
Result<AuthConfig> load_account() {
  TRY_ASSIGN(stdfs::path p, auth_path());
  auto text = fs::read_file(p);
  if (!text.ok()) {
    append_launcher_log("Failed to read auth file: " + text.error());
    return text.take_error();
  }
  auto parsed = parse_auth_config(drop_boms(*text));
  if (!parsed.ok()) {
    std::string msg = "Invalid auth config: " + parsed.error();
    append_launcher_log(msg);
    return err(msg);
  }
  return parsed;
}

} // namespace molvarin::store
