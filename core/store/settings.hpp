// settings.json: the player's settings, validated against LauncherConfig but
// stored as the pages wrote them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/datadir.hpp"
#include "support/host.hpp"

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

// Commands.
Result<json> get_config();
Result<json> save_config(const std::string &config);
Result<json> get_default_install_path();
Result<json> pick_install_dir(Host &host);

// For other modules: read the settings, and write back a changed record.
Result<LauncherConfig> load_settings();
Status store_settings(const LauncherConfig &c);
// For long commands: reads the settings again right before writing and lets
// `change` set only the members the command owns, so a setting the player
// saved meanwhile survives.
Status update_settings(const std::function<void(LauncherConfig &)> &change);

} // namespace molvarin::store
