#include "store/settings.hpp"

#include <algorithm>
#include <vector>

#include "support/files/fs.hpp"

namespace molvarin::store {

namespace {

// Visits the 27 members in their stored order.
template <class C, class F> void for_each_member(C &c, F &&f) {
  // The one place that ties a key to its field. A field left out here is never read or written,
  // and its key ends up in extra. A field of a new type also needs a read_member overload.
  f("install_path", c.install_path);
  f("java_path", c.java_path);
  f("java_path_event", c.java_path_event);
  f("memory_allocation", c.memory_allocation);
  f("enable_auto_memory", c.enable_auto_memory);
  f("enable_low_profile_mode", c.enable_low_profile_mode);
  f("telemetry_enabled", c.telemetry_enabled);
  f("modpack_version", c.modpack_version);
  f("modpack_version_beta", c.modpack_version_beta);
  f("modpack_version_event", c.modpack_version_event);
  f("minecraft_version_event", c.minecraft_version_event);
  f("modpack_loader_event", c.modpack_loader_event);
  f("modpack_loader_version_event", c.modpack_loader_version_event);
  f("modpack_channel", c.modpack_channel);
  f("web_linked", c.web_linked);
  f("web_linked_user_id", c.web_linked_user_id);
  f("web_linked_display_name", c.web_linked_display_name);
  f("web_linked_email", c.web_linked_email);
  f("web_linked_avatar_url", c.web_linked_avatar_url);
  f("web_linked_at", c.web_linked_at);
  f("web_minecraft_linked_at", c.web_minecraft_linked_at);
  f("web_minecraft_player_uuid", c.web_minecraft_player_uuid);
  f("web_minecraft_player_name", c.web_minecraft_player_name);
  f("launch_timeout_sec", c.launch_timeout_sec);
  f("jvm_args", c.jvm_args);
  f("game_resolution", c.game_resolution);
  f("game_fullscreen", c.game_fullscreen);
}

// The overloads let for_each_member's callback pick the right reader from the field's type alone.
Status read_member(const OrderedFieldReader &r, const char *key, std::optional<std::string> &out) {
  TRY_ASSIGN(out, r.opt_string(key));
  return {};
}
Status read_member(const OrderedFieldReader &r, const char *key, std::optional<bool> &out) {
  TRY_ASSIGN(out, r.opt_bool(key));
  return {};
}
Status read_member(const OrderedFieldReader &r, const char *key, std::optional<uint32_t> &out) {
  TRY_ASSIGN(out, r.opt_u32(key));
  return {};
}
Status read_member(const OrderedFieldReader &r, const char *key, std::optional<uint64_t> &out) {
  TRY_ASSIGN(out, r.opt_u64(key));
  return {};
}

// An unset member becomes null instead of being dropped, so the output carries every known key.
template <class T> ordered_json to_value(const std::optional<T> &v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

} // namespace

Result<LauncherConfig> parse_launcher_config(std::string_view text) {
  TRY_ASSIGN(ordered_json doc, parse_ordered_json(text));
  TRY_ASSIGN(auto reader, OrderedFieldReader::of(doc, "struct LauncherConfig"));
  LauncherConfig c;
  Status status;
  std::vector<std::string> known;
  for_each_member(c, [&](const char *key, auto &member) {
    known.emplace_back(key);
    // The first error is kept and later members are no longer read, though their keys are still
    // collected.
    if (status.ok()) status = read_member(reader, key, member);
  });
  if (!status.ok()) return status.take_error();
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) c.extra[it.key()] = it.value();
  return c;
}

std::string serialize_launcher_config(const LauncherConfig &c) {
  ordered_json out = ordered_json::object();
  for_each_member(c, [&](const char *key, const auto &member) { out[key] = to_value(member); });
  // A known member wins: if a caller put "java_path" into extra, it would not replace the real
  // field.
  for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
    if (!out.contains(it.key())) out[it.key()] = it.value();
  return to_compact(out);
}

Result<stdfs::path> settings_path() {
  TRY_ASSIGN(stdfs::path dir, config_dir());
  // config_dir creates only the launcher's own folder; the "config" folder below it is made by
  // save_config.
  return dir / "config" / "settings.json";
}

Result<std::string> read_settings_text() {
  TRY_ASSIGN(stdfs::path p, settings_path());
  if (!fs::exists(p)) return serialize_launcher_config(LauncherConfig{});
  auto text = fs::read_file(p);
  if (!text.ok()) return err("Failed to read config: " + text.error());
  if (!fs::is_valid_utf8(*text)) return err("Failed to read config: stream did not contain valid UTF-8");
  return std::move(*text);
}

Status write_settings_text(const std::string &config) {
  TRY_ASSIGN(stdfs::path p, settings_path());
  auto parsed = parse_launcher_config(config);
  if (!parsed.ok()) return err("Invalid config format: " + parsed.error());
  // The game token belongs in auth.json only; a page copy of it is never stored.
  std::string text = config;
  if (parsed->extra.contains("access_token")) {
    TRY_ASSIGN(ordered_json doc, parse_ordered_json(config));
    doc.erase("access_token");
    text = to_compact(doc);
  }
  TRY_STATUS(fs::create_dirs(p.parent_path()));
  // Account names and web-app link details stay owner-only.
  if (auto s = fs::write_file_atomic(p, text, fs::Privacy::OwnerOnly); !s.ok())
    return err("Failed to write config: " + s.error());
  return {};
}

Result<stdfs::path> default_install_path() {
  TRY_ASSIGN(stdfs::path dir, config_dir());
  return dir / "instances" / "main";
}

Result<LauncherConfig> load_settings() {
  TRY_ASSIGN(std::string text, read_settings_text());
  return parse_launcher_config(text);
}

Status store_settings(const LauncherConfig &c) { return write_settings_text(serialize_launcher_config(c)); }

Status update_settings(const std::function<void(LauncherConfig &)> &change) {
  TRY_ASSIGN(LauncherConfig current, load_settings());
  // Reached only after a successful load, so an unreadable file is never overwritten with
  // defaults.
  change(current);
  return store_settings(current);
}

} // namespace molvarin::store
