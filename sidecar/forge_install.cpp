/*
 * Runs a Forge installer for a game folder and returns the id of the profile it makes. The id is
 * read from the jar before anything runs, because the paths of the profile and of the marker are
 * built from it. The marker holds the installer's digest; a later call returns early only if the
 * profile exists and the marker matches.
 */
#include "forge_install.hpp"

#include "cancel.hpp"
#include "document_check.hpp"
#include "support/archive/zip.hpp"
#include "support/files/fs.hpp"
#include "support/json/json.hpp"
#include "support/process/process.hpp"
#include "version_json.hpp"

namespace molvarin::sidecar_program {

Result<std::string> forge_profile_id(const std::filesystem::path &installer) {
  auto archive = zip::Archive::open(installer);
  if (!archive.ok())
    return err("Could not open the Forge installer " + fs::path_text(installer) + ": " + archive.error());
  for (const auto &e : archive->entries()) {
    if (e.raw_name != "install_profile.json") continue;
    auto text = archive->read(e, 16 * 1024 * 1024);
    if (!text.ok()) return err("Could not read the Forge installer: " + text.error());
    auto profile = read_document(*text, "The Forge installer's install_profile.json");
    if (!profile.ok()) return err(profile.error());
    // Both keys together mark the older installer layout, which is refused here, before any
    // process is started.
    if (profile->contains("install") && profile->contains("versionInfo"))
      return err("This Forge installer is too old for a headless client install");
    auto version = profile->find("version");
    if (version == profile->end() || !version->is_string())
      return err("The Forge installer's install_profile.json names no version");
    // The version becomes a folder and a file name under versions, hence safe_name.
    return safe_name(version->get<std::string>(), "Forge version id");
  }
  return err("The Forge installer has no install_profile.json");
}

Result<std::string> ensure_forge_installed(const std::filesystem::path &installer, const std::filesystem::path &java,
                                           const std::filesystem::path &game_dir, VerifiedFiles &verified,
                                           const std::function<void(const std::string &)> &log,
                                           const std::atomic<bool> *cancelled) {
  if (!fs::exists(installer)) return err("The Forge installer is missing: " + fs::path_text(installer));
  TRY_ASSIGN(std::string id, forge_profile_id(installer));
  TRY_ASSIGN(std::string digest, verified.digest(installer));
  std::filesystem::path profile = game_dir / "versions" / id / (id + ".json");
  std::filesystem::path marker = game_dir / "versions" / id / ".installed-from";
  // A replaced installer has another digest, and a first run that broke off left no marker, so
  // both lead to a new run.
  if (fs::exists(profile)) {
    auto done = fs::read_file(marker);
    if (done.ok() && *done == digest) return id;
  }

  // The installer refuses a folder without a launcher profile file.
  std::filesystem::path profiles = game_dir / "launcher_profiles.json";
  if (!fs::exists(profiles)) TRY_STATUS(fs::write_file_atomic(profiles, "{\"profiles\":{}}"));

  log("Running the Forge installer " + fs::path_text(installer) + " for " + id);
  platform::RunOptions options;
  options.cwd = game_dir;
  options.timeout = std::chrono::minutes(30);
  options.cancelled = cancelled;
  auto run = platform::run_captured(
      java, {"-jar", fs::narrow_path(installer), "--installClient", fs::narrow_path(game_dir)}, options);
  if (!run.ok()) return err("Could not start the Forge installer: " + run.error());
  // Tested ahead of the exit code, so that a stop is not reported as a failed installer.
  if (run->cancelled) return err(kLaunchCancelled);
  log("Forge installer output:\n" + run->out + run->err);
  // Some failures still exit with 0: the profile must be there.
  if (run->timed_out) return err("The Forge installer did not finish within 30 minutes");
  if (run->exit_code != 0 || !fs::exists(profile)) {
    // Error output is preferred over normal output, and its end is kept: of 1000 bytes the last
    // 400 remain, from offset 600, behind "...".
    std::string tail = run->err.empty() ? run->out : run->err;
    if (tail.size() > 400) tail = "..." + tail.substr(tail.size() - 400);
    return err("The Forge installer failed (exit code " + std::to_string(run->exit_code) + "): " + tail);
  }
  // Written only after the profile was seen; written any earlier, it could make a broken install
  // count as done.
  TRY_STATUS(fs::write_file_atomic(marker, digest));
  return id;
}

} // namespace molvarin::sidecar_program
