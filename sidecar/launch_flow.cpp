#include "launch_flow.hpp"

#include <chrono>

#include "cancel.hpp"
#include "document_check.hpp"
#include "forge_install.hpp"
#include "game_files.hpp"
#include "java_check.hpp"
#include "launch_args.hpp"
#include "support/crypto/hashing.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/files/fs.hpp"
#include "support/system/system.hpp"
#include "version_source.hpp"

namespace molvarin::sidecar_program {

struct PreparedGame {
  json merged;
  GameFiles files;
  std::filesystem::path game_assets; // ${game_assets}
  RuleEnvironment env;
};

namespace {

// The feature is on only for a windowed game with a width: 854 by 480 turns it on, while
// fullscreen with the same size leaves it off. plan_launch orders its cases the same way.
RuleEnvironment launch_environment(const LaunchRequest &req) {
  RuleEnvironment env = current_rule_environment();
  bool sized = req.window && !req.window->fullscreen && req.window->width;
  env.features["has_custom_resolution"] = sized;
  return env;
}

// Forge is tested first, so its installer decides the id even when version_custom is set. The
// installer path is dereferenced without a test because parse_launch_request rejects a forge
// request that lacks one.
Result<std::string> version_to_launch(const LaunchRequest &req, VerifiedFiles &verified, const PrepareHooks &hooks) {
  if (req.loader == "forge")
    return ensure_forge_installed(*req.forge_installer, req.java, req.game_dir, verified, hooks.log, hooks.cancelled);
  if (req.version_custom) return *req.version_custom;
  return req.version;
}

// A missing or malformed majorVersion leaves needed at 0, so the comparison passes, but a Java
// whose version cannot be read still fails. With majorVersion 17, Java 8 is refused and Java 21 is
// accepted.
Status check_java(const json &merged, const std::filesystem::path &java, const std::atomic<bool> *cancelled) {
  int needed = 0;
  if (auto jv = merged.find("javaVersion"); jv != merged.end() && jv->is_object())
    if (auto m = jv->find("majorVersion"); m != jv->end() && m->is_number_unsigned()) needed = m->get<int>();
  TRY_ASSIGN(int have, java_major(java, cancelled));
  if (have < needed)
    return err("This game version needs Java " + std::to_string(needed) + " or newer, but the Java at " +
               fs::path_text(java) + " is Java " + std::to_string(have) + ". Choose a newer Java in the settings.");
  return {};
}

} // namespace

Result<std::shared_ptr<PreparedGame>> prepare_game(const LaunchRequest &req, const PrepareHooks &hooks) {
  auto log = [&](const std::string &line) {
    if (hooks.log) hooks.log(line);
  };
  auto started = std::chrono::steady_clock::now();
  auto ms_since = [](std::chrono::steady_clock::time_point t) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
  };
  TRY_STATUS(fs::create_dirs(req.game_dir));
  // One record of verified files is shared by the Forge install, both fetches and the client copy,
  // then saved after them.
  VerifiedFiles verified(req.game_dir / ".launcher" / "verified_files.txt");
  auto game = std::make_shared<PreparedGame>();
  game->env = launch_environment(req);

  TRY_ASSIGN(std::string id, version_to_launch(req, verified, hooks));
  log("Launching version " + id);
  VersionSource source{req.game_dir, endpoint(Endpoint::McMetaUrl), log, hooks.cancelled};
  TRY_STATUS(check_not_cancelled(hooks.cancelled));
  TRY_ASSIGN(game->merged, resolve_version(id, source));
  TRY_STATUS(check_not_cancelled(hooks.cancelled));
  TRY_STATUS(check_java(game->merged, req.java, hooks.cancelled));
  TRY_STATUS(check_not_cancelled(hooks.cancelled));

  log("Version and Java checked after " + ms_since(started) + " ms");
  Sources sources;
  sources.resources = endpoint(Endpoint::McResourcesUrl);
  TRY_ASSIGN(game->files, plan_game_files(game->merged, req.game_dir, game->env, sources));
  const GameFiles &files = game->files;

  FetchOptions options;
  options.progress = hooks.progress;
  options.log = log;
  options.cancelled = hooks.cancelled;
  // Without an asset index this plan is used as it stands, so game_assets ends up as the plain
  // assets folder. With an index, plan_assets replaces the whole plan, virtual_dir included.
  AssetPlan assets;
  assets.virtual_dir = files.assets_dir;
  size_t index_files = files.asset_index ? 1 : 0;
  if (files.asset_index) {
    // The index first: it names the objects. It counts as one file of the total.
    options.progress = nullptr;
    TRY_STATUS(fetch_files({*files.asset_index}, verified, options));
    TRY_ASSIGN(std::string text, fs::read_file(files.asset_index->dest));
    std::string name = "The asset index " + fs::path_text(files.asset_index->dest);
    TRY_ASSIGN(json index, read_document(text, name));
    TRY_STATUS(check_asset_index(index, name));
    TRY_ASSIGN(assets, plan_assets(index, files, req.game_dir, sources));
  }
  // Copied rather than moved, because the file plan stays in PreparedGame.
  std::vector<FileJob> jobs = files.files;
  jobs.insert(jobs.end(), assets.objects.begin(), assets.objects.end());
  options.progress = hooks.progress;
  // With an index and 300 jobs the offset is 1 and the total 301, so progress carries on from the
  // index. The total must be taken before jobs is moved into fetch_files.
  options.progress_offset = index_files;
  options.progress_total = jobs.size() + index_files;
  TRY_STATUS(fetch_files(std::move(jobs), verified, options));
  if (files.client_copy) TRY_STATUS(place_client_copy(*files.client_copy, verified));
  (void)verified.save();
  TRY_STATUS(extract_natives(files, hooks.cancelled));
  TRY_STATUS(copy_legacy_assets(assets));
  game->game_assets = assets.virtual_dir;
  log("Files ready after " + ms_since(started) + " ms (" + std::to_string(options.progress_total) + " files)");
  return game;
}

LaunchPlan plan_launch(const PreparedGame &game, const LaunchRequest &req, const Account &account) {
  const GameFiles &f = game.files;
  const std::string separator = platform::class_path_separator();
  std::string classpath;
  for (const auto &p : f.classpath)
    classpath += (classpath.empty() ? "" : separator) + fs::narrow_path(p);

  ArgumentValues v;
  v.placeholders = {
      {"auth_player_name", account.name},
      {"version_name", f.id},
      {"game_directory", fs::narrow_path(req.game_dir)},
      {"assets_root", fs::narrow_path(f.assets_dir)},
      {"assets_index_name", f.assets_id},
      {"auth_uuid", account.uuid},
      {"auth_access_token", account.access_token},
      {"auth_session", "token:" + account.access_token + ":" + account.uuid},
      {"clientid", hashing::bytes_hex("molvarin-client:" + fs::narrow_path(req.game_dir), hashing::Algorithm::Sha1)},
      {"auth_xuid", ""},
      {"user_type", "msa"},
      {"user_properties", account.user_properties.empty() ? "{}" : account.user_properties},
      {"version_type", game.merged.value("type", "release")},
      {"natives_directory", fs::narrow_path(f.natives_dir)},
      {"launcher_name", "molvarin-launcher"},
      {"launcher_version", MOLVARIN_SIDECAR_VERSION},
      {"classpath", classpath},
      {"library_directory", fs::narrow_path(f.libraries_dir)},
      {"classpath_separator", separator},
      {"game_assets", fs::narrow_path(game.game_assets)},
  };
  if (req.window && req.window->width) {
    v.placeholders["resolution_width"] = *req.window->width;
    v.placeholders["resolution_height"] = *req.window->height;
  }
  v.jvm_extra = {"-Xmx" + req.memory_max, "-Xms" + req.memory_min};
  v.jvm_extra.insert(v.jvm_extra.end(), req.jvm_args.begin(), req.jvm_args.end());
  if (f.log_config && !f.log_argument.empty())
    v.jvm_extra.push_back(substitute(f.log_argument, {{"path", f.log_config->string()}}));
  if (req.window && req.window->fullscreen)
    v.fullscreen = true;
  else if (req.window && req.window->width)
    v.resolution = std::make_pair(*req.window->width, *req.window->height);

  GameArguments args = build_game_arguments(game.merged, v, game.env);
  LaunchPlan plan;
  plan.command = platform::ChildCommand{req.java, args.args, req.game_dir};
  plan.logged_command = redacted_command(fs::narrow_path(req.java), args.args, account.access_token);
  for (const auto &name : args.unknown_placeholders)
    plan.notes.push_back("Unknown placeholder ${" + name + "} left as it is");
  return plan;
}

} // namespace molvarin::sidecar_program
