/*
 * Turns the stored settings, account and manifest cache into one launch request for the sidecar.
 * launch_game runs the steps in order and returns at the first failure: no live game, settings,
 * channel and instance folder, account, loader and versions, Java, low-profile state, memory, then
 * the request itself. The cached manifest takes precedence over the settings for loader and
 * versions, because it describes the instance on disk. Several steps have effects that outlast a
 * failed launch, such as clearing a stale pid lock or saving the chosen Java path.
 */
#include "launch.hpp"

#include "game/game_exit.hpp"
#include "game/launch_java.hpp"
#include "game/launch_rules.hpp"
#include "game/pid_lock.hpp"
#include "game/process.hpp"
#include "install/busy_instances.hpp"
#include "install/java.hpp"
#include "install/loaders.hpp"
#include "modpack/channel.hpp"
#include "modpack/low_profile.hpp"
#include "modpack/manifest.hpp"
#include "modpack/manifest_cache.hpp"
#include "store/account.hpp"
#include "store/log.hpp"
#include "store/settings.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"
#include "support/process/process.hpp"
#include "support/protocol/sidecar_protocol.hpp"
#include "support/strings/text.hpp"
#include "support/system/system.hpp"

namespace molvarin::game {

namespace {

using modpack::Channel;
using modpack::ModpackManifest;
using store::append_launcher_log;

// Logs the failure line, then hands the error on.
Error logged(const std::string &prefix, Error e) {
  append_launcher_log(prefix + e.text);
  return e;
}

bool blank(const std::optional<std::string> &s) { return !s || text::trim(*s).empty(); }

// The pid lock alone does not block a launch: its process must also pass is_live_game_pid. A lock
// left by a game that is gone is cleared here, so it cannot keep the player from starting again.
Status check_no_running_game() {
  auto pid = read_pid_lock();
  if (!pid) return {};
  // The same liveness rule as the status poll: a reused id that is not a Java is stale.
  bool live = is_live_game_pid(platform::process_snapshot(), *pid);
  if (live) return err(page_errors::kGameAlreadyRunning);
  append_launcher_log("Found stale lock file for PID " + std::to_string(*pid) + ". Clearing.");
  clear_pid_lock();
  return {};
}

Result<store::AuthConfig> load_launch_account() {
  auto path = store::auth_path();
  if (!path.ok()) return logged("Failed to get auth path: ", path.take_error());
  // A missing file is reported as not being logged in, apart from read and parse failures, which
  // keep their own texts.
  if (!fs::exists(*path)) {
    append_launcher_log("Auth file not found at " + fs::path_text(*path));
    return err(page_errors::kNotLoggedIn);
  }
  auto bytes = fs::read_file(*path);
  if (!bytes.ok()) return logged("Failed to read auth file: ", bytes.take_error());
  append_launcher_log("Auth file read. Length: " + std::to_string(bytes->size()));
  // A view into bytes, so bytes has to stay alive until the parse below is done. The loop drops
  // every leading UTF-8 byte order mark, as JSON text should not start with one.
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF"))
    body.remove_prefix(3);
  auto parsed = store::parse_auth_config(body);
  // The prefix is empty because the error text already says what failed; the log and the caller
  // get the same wording.
  if (!parsed.ok()) return logged("", err("Invalid auth config: " + parsed.error()));
  return parsed;
}

// What the launch needs to know about the installed game, settled by game_data from the manifest
// cache, the settings and built-in defaults.
struct GameData {
  std::string loader; // normalised
  std::string game_version;
  std::optional<std::string> loader_version;
  uint32_t java_version = 17;
};

// Each value falls back on its own, so a cache with a blank game version can still supply the
// loader. The event settings are consulted only for the event channel; elsewhere a missing cache
// means forge and the default game version.
Result<GameData> game_data(const std::optional<ModpackManifest> &cache, const store::LauncherConfig &c, bool event) {
  GameData d;
  // The cache wins, then the event setting with fabric as its default, then forge. The raw name is
  // normalised next, and launch_game compares the normalised form.
  std::string loader_raw = cache ? cache->loader : event ? c.modpack_loader_event.value_or("fabric") : "forge";
  TRY_ASSIGN(d.loader, modpack::normalize_loader(loader_raw));

  std::string cached_game = cache ? std::string(text::trim(cache->minecraft_version)) : "";
  if (!cached_game.empty())
    d.game_version = cached_game;
  else if (event && !blank(c.minecraft_version_event))
    d.game_version = *c.minecraft_version_event;
  else
    d.game_version = modpack::kDefaultMinecraftVersion;

  // Trimmed, as the installer was run with it: blanks around the version in the
  // manifest must not name a profile the installer never wrote.
  if (cache && !blank(cache->loader_version))
    d.loader_version = std::string(text::trim(*cache->loader_version));
  else if (event && !blank(c.modpack_loader_version_event))
    d.loader_version = std::string(text::trim(*c.modpack_loader_version_event));

  // A Java version of 0 in the manifest counts as not given, and the version is then derived from
  // the game version. This must come after game_version is set.
  if (cache && cache->java_major_version.value_or(0) != 0)
    d.java_version = *cache->java_major_version;
  else
    d.java_version = install::java_version_for_game(d.game_version);
  return d;
}

// The manifest the low-profile apply works from: the cache when there is one,
// else the network, else a cache that appeared meanwhile.
Result<ModpackManifest> low_profile_manifest(const std::optional<ModpackManifest> &cache, Channel channel,
                                             const stdfs::path &instance) {
  if (cache) return *cache;
  // Reads the cache again, since the caller's copy was empty. If there is still none, the error
  // combines the prefix with the reason the network manifest failed; an error while reading the
  // cache is returned as it is.
  auto fallback = [&](const std::string &no_cache_prefix, const std::string &e) -> Result<ModpackManifest> {
    TRY_ASSIGN(auto again, modpack::read_manifest_cache(instance));
    if (!again) return err(no_cache_prefix + e);
    return *again;
  };
  auto fetched = modpack::fetch_manifest(channel);
  if (!fetched.ok()) {
    append_launcher_log("Failed to fetch launch manifest. Falling back to cache. reason=" + fetched.error());
    return fallback("Launch manifest is unavailable and no cache is available: ", fetched.error());
  }
  auto parsed = modpack::parse_manifest(fetched->body);
  if (!parsed.ok()) {
    append_launcher_log("Failed to parse launch manifest from network. Falling back to cache. reason=" +
                        parsed.error());
    return fallback("Invalid launch manifest and no cache is available: ", parsed.error());
  }
  (void)modpack::write_manifest_cache(instance, *parsed);
  // The result of the cache write is discarded: the manifest in hand is enough for this launch.
  return parsed;
}

} // namespace

// Both pointers are borrowed, so the sidecar manager and the GameRuns must outlive the returned
// value.
LaunchEnv default_launch_env(sidecar_link::SidecarManager *sidecar, GameRuns *runs) {
  return LaunchEnv{platform::total_physical_memory, sidecar, runs};
}

Status launch_game(const LaunchEnv &env) {
  append_launcher_log("Command: launch_game called");
  TRY_STATUS(check_no_running_game());

  // Reading and parsing are separate steps so that the log tells an unreadable settings file from
  // a malformed one.
  auto config_text = store::read_settings_text();
  if (!config_text.ok()) return logged("Failed to get config: ", config_text.take_error());
  auto parsed_config = store::parse_launcher_config(*config_text);
  if (!parsed_config.ok()) return logged("Failed to parse config: ", parsed_config.take_error());
  store::LauncherConfig config = std::move(parsed_config).value();

  // No channel is passed in, so the settings decide it. The result also selects which Java and
  // loader settings apply below.
  TRY_ASSIGN(Channel channel, modpack::resolve_gated_channel(std::nullopt, config));
  bool event = channel == Channel::Event;
  // Resolved once, as an install resolves it: the game runs in the folder the install wrote.
  auto instance_r = modpack::resolved_instance_dir(config, channel);
  if (!instance_r.ok()) return logged("Failed to resolve install path: ", instance_r.take_error());
  stdfs::path instance = *instance_r;
  {
    // Not while an install writes the folder; what a killed one left is finished first.
    TRY_ASSIGN(install::InstallClaim claim, install::claim_and_recover(instance));
  }

  TRY_ASSIGN(store::AuthConfig account, load_launch_account());
  // An instance without a cache is not an error here; game_data then works from the settings and
  // defaults.
  TRY_ASSIGN(std::optional<ModpackManifest> cache, modpack::read_manifest_cache(instance));
  TRY_ASSIGN(GameData data, game_data(cache, config, event));

  // Stays empty for forge, which starts from its installer jar. The non-forge branch further down
  // dereferences it, so a newly supported loader must set it here.
  std::optional<std::string> profile_id;
  if (data.loader == "neoforge") {
    TRY_ASSIGN(profile_id,
               install::verify_neoforge_install(instance, instance / "neoforge-installer.jar", data.game_version));
  } else if (data.loader == "fabric") {
    // The Fabric profile id is built from the loader version, and there is no default to fall back
    // on.
    if (!data.loader_version) return err("Fabric loader version is not configured. Update the modpack first.");
    profile_id = install::fabric_profile_id(*data.loader_version, data.game_version);
  }

  bool invalid_resolution = false;
  // launch_window reports a bad resolution through the flag. That is only logged, and the launch
  // goes on with whatever window came back, or none.
  std::optional<sidecar_protocol::GameWindow> window = launch_window(config, invalid_resolution);
  if (invalid_resolution)
    append_launcher_log("Invalid game_resolution detected. Falling back to launcher default window behavior.");

  // May download a runtime and rewrite the Java path in the settings, so it can take long. config
  // is passed by reference and carries the new path afterwards.
  TRY_ASSIGN(stdfs::path java, select_launch_java(config, event, instance, data.java_version));

  // Runs on every launch, even with the mode off, so turning the setting off takes effect at the
  // next start. It must precede the apply below, which then works on a restored instance.
  TRY_STATUS(modpack::restore_low_profile(instance));
  bool low_profile = config.enable_low_profile_mode.value_or(false);
  if (low_profile) {
    TRY_ASSIGN(ModpackManifest m, low_profile_manifest(cache, channel, instance));
    TRY_STATUS(modpack::apply_low_profile(instance, channel, m));
  }
  append_launcher_log(std::string("Launch profile resolved: channel=") + modpack::channel_name(channel) +
                      ", low_profile=" + (low_profile ? "true" : "false"));

  // env.total_memory must hold a function, since calling an empty std::function throws.
  TRY_ASSIGN(MemoryPlan memory, resolve_memory(config, env.total_memory()));
  // Heap limits travel in the request's memory_min and memory_max, so the player's own memory
  // arguments are taken out to keep them from competing with the plan.
  JvmArgs jvm = filter_jvm_args(config.jvm_args);
  if (!jvm.removed.empty())
    append_launcher_log("Removed managed JVM memory args from custom args: " + join_words(jvm.removed));
  append_launcher_log(std::string("Effective JVM Memory: mode=") + (memory.auto_mode ? "auto" : "manual") +
                      ", xms=2048M, xmx=" + std::to_string(memory.xmx_mib) + "M");

  sidecar_protocol::LaunchRequest request;
  request.game_dir = instance;
  request.loader = data.loader;
  request.version = data.game_version;
  request.account = {account.access_token, account.player_name, account.player_uuid, "{}"};
  // The plan counts in MiB, so 4096 becomes "4096M". The minimum below is fixed and also written
  // out in the log text above; change the two together.
  request.memory_max = std::to_string(memory.xmx_mib) + "M";
  request.memory_min = "2048M";
  request.java = java;
  request.jvm_args = jvm.kept;

  // Forge needs its installer jar, the other loaders a version profile inside the instance.
  // Checking for the file here gives the player a message that says to update, before anything is
  // sent to the sidecar.
  if (data.loader == "forge") {
    stdfs::path jar = instance / "forge-installer.jar";
    if (!fs::exists(jar))
      return err(page_errors::kForgeInstallerNotFound + fs::path_text(jar) + ". Please run modpack update first.");
    append_launcher_log("Forge Installer Path: " + fs::path_text(jar));
    request.forge_installer = jar;
  } else {
    stdfs::path profile = install::version_profile_path(instance, *profile_id);
    if (!fs::exists(profile))
      return err(page_errors::kVersionProfileNotFound + fs::path_text(profile) + ". Please run modpack update first.");
    append_launcher_log("Custom loader version profile: " + *profile_id);
    request.version_custom = *profile_id;
  }

  // Without a window the request's member is left at its default.
  if (window) {
    append_launcher_log("Resolved launch window payload: " + to_compact(sidecar_protocol::to_json(*window)));
    request.window = *window;
  }

  append_launcher_log("Sending launch command to sidecar...");
  // Before the send: the game may end before this command returns.
  if (env.runs) env.runs->launched(instance);
  if (auto sent = sidecar_link::send_to_sidecar(env.sidecar, sidecar_protocol::to_json(request)); !sent.ok())
    return logged("Failed to send launch command: ", sent.take_error());
  append_launcher_log("Launch command sent successfully");
  return {};
}

} // namespace molvarin::game
