#include "verify_modpack.hpp"

#include "busy_instances.hpp"
#include "modpack/channel.hpp"
#include "modpack/low_profile.hpp"
#include "modpack/manifest_cache.hpp"
#include "modpack/repair.hpp"
#include "store/datadir.hpp"
#include "store/settings.hpp"
#include "support/files/fs.hpp"

namespace molvarin::install {

namespace stdfs = std::filesystem;

Result<json> verify_modpack(const std::optional<std::string> &requested, const ProgressSink &progress) {
  ProgressThrottle throttle(progress);
  TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
  TRY_ASSIGN(modpack::Channel channel, modpack::resolve_gated_channel(requested, config));
  TRY_ASSIGN(stdfs::path instance, modpack::instance_dir(config, channel));
  TRY_ASSIGN(InstallClaim claim, claim_and_recover(instance));
  // The package that was installed, not a newer one the manifest may name by now.
  auto cached = modpack::read_manifest_cache(instance);
  if (!cached.ok() || !cached->has_value()) return err("No installed modpack to verify");
  // Mods low-profile mode switched off are back where the package put them (a launch switches them off again).
  TRY_STATUS(modpack::restore_low_profile(instance));

  TRY_ASSIGN(stdfs::path config_folder, store::config_dir());
  stdfs::path tmp = config_folder / "tmp";
  TRY_STATUS(fs::create_dirs(tmp));
  modpack::RepairRequest req;
  req.package_url = (*cached)->modpack_url;
  req.instance_dir = instance;
  req.scratch = tmp / (std::string("verify-") + modpack::channel_name(channel) + ".ranges");
  req.checked = [&](uint64_t done, uint64_t total) { throttle.report("verify", done, total); };
  req.fetched = [&](uint64_t done, uint64_t total) { throttle.report("download", done, total); };
  TRY_ASSIGN(modpack::RepairResult r, modpack::repair_instance(req));
  return json{{"checked", r.checked}, {"repaired", r.repaired}};
}

} // namespace molvarin::install
