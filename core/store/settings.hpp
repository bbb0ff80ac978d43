// settings.json: the player's settings, validated against LauncherConfig but
// stored as the pages wrote them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/datadir.hpp"

namespace molvarin::store {

struct LauncherConfig {
  std::optional<std::string> install_path;
  std::optional<std::string> java_path;
  std::optional<std::string> java_path_event;
  std::optional<uint32_t> memory_allocation;
  std::optional<bool> enable_auto_memory;
  std::optional<bool> enable_low_profile_mode;
  std::optional<bool> telemetry_enabled;
  std::optional<std::string> modpack_version;
  std::optional<std::string> modpack_version_beta;
  std::optional<std::string> modpack_version_event;
  std::optional<std::string> minecraft_version_event;
  std::optional<std::string> modpack_loader_event;
  std::optional<std::string> modpack_loader_version_event;
  std::optional<std::string> modpack_channel;
  std::optional<bool> web_linked;
  std::optional<uint64_t> web_linked_user_id;
  std::optional<std::string> web_linked_display_name;
  std::optional<std::string> web_linked_email;
  std::optional<std::string> web_linked_avatar_url;
  std::optional<std::string> web_linked_at;
  std::optional<std::string> web_minecraft_linked_at;
  std::optional<std::string> web_minecraft_player_uuid;
  std::optional<std::string> web_minecraft_player_name;
  std::optional<uint64_t> launch_timeout_sec;
  std::optional<std::string> jvm_args;
  std::optional<std::string> game_resolution;
  std::optional<bool> game_fullscreen;

  // Members the record does not know (page-only keys), in their stored order.
  ordered_json extra = ordered_json::object();
};

Result<LauncherConfig> parse_launcher_config(std::string_view text);
// Compact: the 27 members in order with nulls, then the unknown members.
std::string serialize_launcher_config(const LauncherConfig &c);

Result<stdfs::path> settings_path();

// The file's text as stored (the default record's when there is none),
// never parsed: "Failed to read config: " + error.
Result<std::string> read_settings_text();
// Checks the text against LauncherConfig ("Invalid config format: " + error)
// and stores it as received, a page copy of the game token left out
// ("Failed to write config: " + error).
Status write_settings_text(const std::string &config);
// The config folder's instances/main (not created).
Result<stdfs::path> default_install_path();

// Every reader of the settings: the text, parsed (the parser's text on failure).
Result<LauncherConfig> load_settings();
// Every writer of a changed record: serialised, then written as above.
Status store_settings(const LauncherConfig &c);
// For long commands: reads the settings again right before writing and lets
// `change` set only the members the command owns, so a setting the player
// saved meanwhile survives.
Status update_settings(const std::function<void(LauncherConfig &)> &change);

} // namespace molvarin::store
