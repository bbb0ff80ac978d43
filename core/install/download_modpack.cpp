#include "download_modpack.hpp"

#include "busy_instances.hpp"
#include "java.hpp"
#include "loaders.hpp"
#include "modpack/channel.hpp"
#include "modpack/delta.hpp"
#include "modpack/full_install.hpp"
#include "modpack/install_record.hpp"
#include "modpack/low_profile.hpp"
#include "modpack/manifest.hpp"
#include "modpack/manifest_cache.hpp"
#include "modpack/partials.hpp"
#include "net/http_resume.hpp"
#include "running_downloads.hpp"
#include "runtime_keep.hpp"
#include "snapshots/world_backups.hpp"
#include "store/log.hpp"
#include "store/settings.hpp"
#include "support/archive/zip.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::install {

namespace {

using modpack::Channel;
using modpack::ModpackManifest;

// The first delta that starts from the installed version, when the delta route applies.
std::optional<modpack::DeltaPackage> choose_delta(const ModpackManifest &m, const stdfs::path &instance,
                                                  const std::optional<std::string> &installed, bool force_full) {
  if (force_full || !installed) return std::nullopt;
  std::error_code ec;
  if (!stdfs::is_directory(instance, ec) || stdfs::is_empty(instance, ec) || ec) return std::nullopt;
  std::string_view from = text::trim(*installed);
  if (from.empty()) return std::nullopt;
  for (const auto &d : m.delta_packages)
    if (text::trim(d.from_version) == from) return d;
  return std::nullopt;
}

Status install_neoforge(const ModpackManifest &m, const std::optional<ModpackManifest> &previous,
                        const stdfs::path &instance, const stdfs::path &java, const std::string &game) {
  if (!m.loader_version) return err("NeoForge manifest requires loader_version");
  std::string_view version = text::trim(*m.loader_version);
  if (version.empty()) return err("NeoForge manifest requires non-empty loader_version");
  if (!m.neoforge_installer_url) return err("NeoForge manifest requires neoforge_installer_url");
  stdfs::path jar = instance / "neoforge-installer.jar";

  bool installed = previous && text::iequals_ascii(text::trim(previous->loader), "neoforge") &&
                   previous->loader_version && text::trim(*previous->loader_version) == version &&
                   text::trim(previous->minecraft_version) == game && verify_neoforge_install(instance, jar, game).ok();
  if (installed) return {};

  TRY_STATUS(download_installer(*m.neoforge_installer_url, jar, "NeoForge"));
  TRY_ASSIGN(std::string profile, run_neoforge_installer(java, instance, jar, game));
  store::append_launcher_log("NeoForge profile installed: " + profile);
  return {};
}

Status install_fabric(const ModpackManifest &m, const stdfs::path &instance, const stdfs::path &java,
                      const std::string &game) {
  if (!m.loader_version) return err("Fabric manifest requires loader_version");
  std::string version(text::trim(*m.loader_version));
  if (version.empty()) return err("Fabric manifest requires non-empty loader_version");
  stdfs::path jar = instance / "fabric-installer.jar";
  TRY_STATUS(download_installer(m.fabric_installer_url.value_or(default_fabric_installer_url()), jar, "fabric"));
  return run_fabric_installer(java, jar, instance, game, version);
}

Status install_forge(const ModpackManifest &m, const stdfs::path &instance) {
  if (!m.forge_installer_url) return err("Forge manifest requires forge_installer_url");
  stdfs::path jar = instance / "forge-installer.jar";
  // A stored installer is reused only when it is a readable archive; anything
  // else (an error page saved by an older version, a cut file) is fetched again.
  if (fs::exists(jar) && zip::Archive::open(jar).ok()) return {};
  return download_installer(*m.forge_installer_url, jar, "forge");
}

// Hands the sweep of the instance's trash to later when the command returns, whatever its result.
class SweepOnReturn {
public:
  SweepOnReturn(stdfs::path instance, SerialQueue *later) : instance_(std::move(instance)), later_(later) {}
  ~SweepOnReturn() {
    if (later_)
      later_->post([instance = instance_] { sweep_replaced_instances(instance); });
    else
      sweep_replaced_instances(instance_);
  }
  SweepOnReturn(const SweepOnReturn &) = delete;
  SweepOnReturn &operator=(const SweepOnReturn &) = delete;

private:
  stdfs::path instance_;
  SerialQueue *later_;
};

} // namespace

void sweep_replaced_instances(const stdfs::path &instance) {
  if (Status st = modpack::sweep_trash(instance); !st.ok())
    store::append_launcher_log("Could not delete a replaced modpack install beside " + fs::path_text(instance) + ": " +
                               st.error());
}

void sweep_every_channel() {
  auto config = store::load_settings();
  if (!config.ok()) return;
  for (Channel c : {Channel::Stable, Channel::Beta, Channel::Event})
    if (auto instance = modpack::instance_dir(*config, c); instance.ok()) sweep_replaced_instances(*instance);
}

Result<json> cancel_download_modpack(const std::optional<std::string> &requested) {
  std::optional<std::string> name;
  if (requested) {
    TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
    TRY_ASSIGN(Channel channel, modpack::resolve_gated_channel(requested, config));
    name = modpack::channel_name(channel);
  }
  return json(RunningDownloads::of_process().cancel(name) > 0);
}

namespace {
Status install_channel(Channel channel, store::LauncherConfig config, std::optional<bool> force_full,
                       ProgressThrottle &throttle, SerialQueue *later, const std::atomic<bool> &cancelled);
} // namespace

Status download_modpack(const std::optional<std::string> &requested, std::optional<bool> force_full,
                        const ProgressSink &progress, SerialQueue *later, const ReconnectSink &reconnecting) {
  ProgressThrottle throttle(progress);
  TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
  TRY_ASSIGN(Channel channel, modpack::resolve_gated_channel(requested, config));
  RunningDownloads::Entry running(RunningDownloads::of_process(), modpack::channel_name(channel));
  // Every download of this command, whichever step starts it, stops on a cancel,
  // gives up on a server that is too slow and says when it tries again.
  http::ScopedTransferControl control({&running.cancelled(), http::download_policy().min_rate, reconnecting});
  auto result = install_channel(channel, std::move(config), force_full, throttle, later, running.cancelled());
  if (!result.ok() && running.cancelled().load()) return err(kModpackDownloadCancelled);
  return result;
}

namespace {

Status install_channel(Channel channel, store::LauncherConfig config, std::optional<bool> force_full,
                       ProgressThrottle &throttle, SerialQueue *later, const std::atomic<bool> &cancelled) {
  auto stop_if_cancelled = [&]() -> Status {
    if (cancelled.load()) return err(kModpackDownloadCancelled);
    return {};
  };
  // 1. Target, resolved once: the swap, the runtime and the loader all go to the
  // folder the system reaches; an install a killed launcher left half done is
  // finished or undone first.
  TRY_ASSIGN(stdfs::path instance, modpack::resolved_instance_dir(config, channel));
  // Declared before the claim, so the sweep is handed over after the instance is released.
  std::optional<SweepOnReturn> sweep;
  TRY_ASSIGN(InstallClaim claim, claim_and_recover(instance));
  sweep.emplace(instance, later);
  std::string name = modpack::channel_name(channel);

  // 2. What the last install left.
  std::optional<ModpackManifest> previous;
  if (auto cached = modpack::read_manifest_cache(instance); cached.ok()) previous = *cached;

  // 3. Disabled low-profile mods go back before anything looks at "mods".
  TRY_STATUS(modpack::restore_low_profile(instance));

  // 4. Manifest.
  auto fetched = modpack::fetch_manifest(channel);
  if (!fetched.ok()) return err("Failed to fetch manifest: " + fetched.error());
  auto parsed = modpack::parse_manifest(fetched->body);
  if (!parsed.ok()) return err("Invalid manifest: " + parsed.error());
  ModpackManifest manifest = std::move(parsed).value();
  TRY_STATUS(stop_if_cancelled());

  // 5. Download folder.
  TRY_ASSIGN(stdfs::path config_folder, store::config_dir());
  stdfs::path tmp = config_folder / "tmp";
  TRY_STATUS(fs::create_dirs(tmp));
  modpack::prune_partials(tmp, name, manifest, std::chrono::system_clock::now());

  // 6.-8. Delta when one starts from the installed version, else the full package;
  // the worlds are backed up first, whatever the route (a skipped backup is logged, never fatal).
  const auto &installed = modpack::installed_version(config, channel);
  snapshots::back_up_before_update(instance, name, installed);
  bool done = false;
  if (auto delta = choose_delta(manifest, instance, installed, force_full.value_or(false))) {
    modpack::DeltaRequest req{*delta, name, installed, manifest.modpack_version, instance, tmp};
    auto applied = modpack::download_and_apply_delta(req);
    if (applied.ok()) {
      modpack::keep_delta_record(modpack::delta_download_path(tmp, name, delta->from_version), instance);
      std::error_code ec;
      stdfs::remove(modpack::delta_download_path(tmp, name, delta->from_version), ec);
      store::append_launcher_log("Delta modpack applied: channel=" + name + ", from=" + delta->from_version +
                                 ", to=" + manifest.modpack_version);
      done = true;
    } else {
      TRY_STATUS(stop_if_cancelled()); // a cancelled delta is no reason for the full package
      store::append_launcher_log("Delta apply failed for channel " + name +
                                 ". Fallback to full package. reason=" + applied.error());
    }
  }
  if (!done) {
    modpack::InstallCallbacks callbacks;
    callbacks.download = [&](uint64_t done, uint64_t total) { throttle.report("download", done, total); };
    callbacks.unpack = [&](uint64_t done, uint64_t total) { throttle.report("unpack", done, total); };
    callbacks.runtime = runtime_to_keep(manifest);
    TRY_STATUS(modpack::install_full_package(
        {manifest.modpack_url, manifest.modpack_version, name, instance, tmp, std::move(callbacks)}));
  }

  // 9. Runtime and loader.
  TRY_STATUS(stop_if_cancelled());
  TRY_ASSIGN(std::string loader, modpack::normalize_loader(manifest.loader));
  std::string game(text::trim(manifest.minecraft_version));
  if (game.empty()) game = modpack::kDefaultMinecraftVersion;
  uint32_t java_version = manifest.java_major_version.value_or(java_version_for_game(game));
  throttle.report("java", 0, 0);
  auto java = provision_java_runtime(instance, java_version);
  if (!java.ok()) return err(page_errors::kJreInstallFailed + java.error());
  TRY_STATUS(stop_if_cancelled());
  throttle.report("loader", 0, 0);
  if (loader == "neoforge") {
    TRY_STATUS(install_neoforge(manifest, previous, instance, *java, game));
  } else if (loader == "fabric") {
    TRY_STATUS(install_fabric(manifest, instance, *java, game));
  } else {
    TRY_STATUS(install_forge(manifest, instance));
  }

  // 10. Record, then the manifest cache. The settings are read again: the
  // player may have saved some while the install ran.
  std::string java_text = fs::path_text(*java);
  TRY_STATUS(store::update_settings([&](store::LauncherConfig &config) {
    modpack::installed_version(config, channel) = manifest.modpack_version;
    config.modpack_channel = name;
    if (channel == Channel::Event) {
      config.java_path_event = java_text;
      config.minecraft_version_event = game;
      config.modpack_loader_event = loader;
      config.modpack_loader_version_event = manifest.loader_version.value_or("");
    } else {
      config.java_path = java_text;
    }
  }));
  TRY_STATUS(modpack::write_manifest_cache(instance, manifest));
  return {};
}

} // namespace

} // namespace molvarin::install
