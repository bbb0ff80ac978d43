/*
 * Fetches mod loader installers and runs them with a given Java against an instance directory. For
 * NeoForge, the profile inside the jar must name the expected game version before the run, and the
 * profile found in the instance must agree with it afterwards. For Fabric, the exit code alone
 * decides. Failures are returned as text, which includes the installer's own output when it exits
 * with a nonzero code.
 */
#include "loaders.hpp"

#include "net/http.hpp"
#include "support/archive/zip.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/files/fs.hpp"
#include "support/json/json.hpp"
#include "support/process/process.hpp"
#include "support/strings/text.hpp"

namespace molvarin::install {

namespace {

// Installer output as it is shown to the player.
std::string output_text(const platform::RunOutput &run) {
  return "\nStderr: " + fs::utf8_lossy(run.err) + "\nStdout: " + fs::utf8_lossy(run.out);
}

// Used both before the NeoForge run and by the verification after it, so both apply the same rule.
// Surrounding ASCII whitespace does not count: " 1.21.1" matches "1.21.1".
Result<InstallerVersionProfile> read_and_match(const stdfs::path &jar, std::string_view expected_game) {
  TRY_ASSIGN(InstallerVersionProfile p, read_neoforge_installer_profile(jar));
  if (text::trim_ascii(p.inherits_from) != text::trim_ascii(expected_game))
    return err("NeoForge installer targets Minecraft " + p.inherits_from + ", but manifest requires " +
               std::string(expected_game));
  return p;
}

} // namespace

Result<InstallerVersionProfile> parse_installer_version_profile(std::string_view text) {
  TRY_ASSIGN(json doc, parse_json(text));
  TRY_ASSIGN(FieldReader r, FieldReader::of(doc, "struct InstallerVersionProfile"));
  InstallerVersionProfile p;
  TRY_ASSIGN(p.id, r.req_string("id"));
  TRY_ASSIGN(p.inherits_from, r.req_string("inheritsFrom"));
  return p;
}

// The id becomes both a directory and a file name, so it has to be a single path component;
// read_neoforge_installer_profile refuses others.
stdfs::path version_profile_path(const stdfs::path &instance, const std::string &id) {
  return instance / "versions" / id / (id + ".json");
}

// The loader version comes first: "0.16.9" and "1.21.1" give "fabric-loader-0.16.9-1.21.1".
std::string fabric_profile_id(std::string_view loader_version, std::string_view game_version) {
  return "fabric-loader-" + std::string(loader_version) + "-" + std::string(game_version);
}

std::string default_fabric_installer_url() {
  return endpoint(Endpoint::FabricMavenUrl) + "/net/fabricmc/fabric-installer/1.0.3/fabric-installer-1.0.3.jar";
}

Status download_installer(const std::string &url, const stdfs::path &jar, std::string_view what) {
  std::string prefix = "Failed to download " + std::string(what) + " installer: ";
  stdfs::path part = jar;
  part += ".part";
  // Run on each failure below. Its own error is dropped so that the caller sees the failure that
  // led here.
  auto discard = [&] {
    std::error_code ec;
    stdfs::remove(part, ec);
  };
  http::Request req;
  req.url = url;
  auto resp = http::download(req, part);
  if (!resp.ok()) {
    discard();
    return err(prefix + resp.error());
  }
  // A reply with an error status still counts as a completed call, so it is tested separately;
  // without this an error page would be renamed to the jar.
  if (!resp->success()) {
    discard();
    return err(prefix + "HTTP " + resp->status_text());
  }
  std::error_code ec;
  // Both names are in the same directory, so this moves no data, and a jar already there is
  // replaced in one step.
  stdfs::rename(part, jar, ec);
  if (ec) {
    discard();
    return err(fs::os_error_text(ec));
  }
  return {};
}

Result<InstallerVersionProfile> read_neoforge_installer_profile(const stdfs::path &jar) {
  if (auto s = fs::check_readable(jar); !s.ok()) return err("Failed to open NeoForge installer: " + s.error());
  auto archive = zip::Archive::open(jar);
  if (!archive.ok()) return err("Invalid NeoForge installer archive: " + archive.error());
  const zip::Entry *found = nullptr;
  for (const auto &e : archive->entries()) {
    // The whole entry name is compared, so a version.json in a subfolder of the jar does not
    // match. The first match is taken.
    if (e.raw_name == "version.json") {
      found = &e;
      break;
    }
  }
  if (!found) return err("NeoForge installer has no version.json: specified file not found in archive");
  auto bytes = archive->read(*found, 16 * 1024 * 1024);
  if (!bytes.ok()) return err("Failed to read NeoForge version.json: " + bytes.error());
  if (!fs::is_valid_utf8(*bytes))
    return err("Failed to read NeoForge version.json: stream did not contain valid UTF-8");
  auto profile = parse_installer_version_profile(*bytes);
  if (!profile.ok()) return err("Invalid NeoForge version.json: " + profile.error());

  const std::string &id = profile->id;
  std::string_view tid = text::trim_ascii(id);
  // The id is later joined into a path under versions, so separators, ".", ".." and control
  // characters are refused: "../x" fails on its slash. Trimming serves only the test for
  // emptiness; the id itself is returned untrimmed.
  if (tid.empty() || id.find('/') != std::string::npos || id.find('\\') != std::string::npos || id == "." ||
      id == ".." || text::has_control_char(id))
    return err("NeoForge installer contains an invalid profile id");
  if (text::trim_ascii(profile->inherits_from).empty()) return err("NeoForge installer contains no Minecraft version");
  return profile;
}

// Reads the jar again to learn which id to look for, then parses the profile stored under that id
// with the same parser as the jar's.
Result<std::string> verify_neoforge_install(const stdfs::path &instance, const stdfs::path &jar,
                                            std::string_view expected_game) {
  TRY_ASSIGN(InstallerVersionProfile installer, read_and_match(jar, expected_game));
  stdfs::path p = version_profile_path(instance, installer.id);
  std::string shown = fs::path_text(p);
  if (!fs::exists(p)) return err("NeoForge version profile was not installed: " + shown);
  auto text = fs::read_file(p);
  if (!text.ok()) return err("Failed to read installed NeoForge profile: " + text.error());
  if (!fs::is_valid_utf8(*text))
    return err("Failed to read installed NeoForge profile: stream did not contain valid UTF-8");
  auto installed = parse_installer_version_profile(*text);
  if (!installed.ok()) return err("Invalid installed NeoForge profile: " + installed.error());
  // Ids must be equal to the character, as they name files; game versions are compared trimmed.
  if (installed->id == installer.id && text::trim_ascii(installed->inherits_from) == text::trim_ascii(expected_game))
    return installer.id;
  return err("Installed NeoForge profile does not match installer or manifest: " + shown);
}

Result<std::string> run_neoforge_installer(const stdfs::path &java, const stdfs::path &instance, const stdfs::path &jar,
                                           std::string_view expected_game) {
  // Only the refusal matters here, the profile is dropped: a jar for another game version must
  // fail before anything is written to the instance.
  TRY_STATUS(read_and_match(jar, expected_game));
  stdfs::path profiles = instance / "launcher_profiles.json";
  // A store that already exists is left as it is, with the profiles in it.
  if (!fs::exists(profiles)) {
    // The installer refuses to run without a launcher profile store.
    auto w = fs::write_file_atomic(profiles, R"({"profiles":{}})");
    if (!w.ok()) return err("Failed to create launcher_profiles.json: " + w.error());
  }
  platform::RunOptions opts;
  // Files the installer writes under relative names land in the instance instead of the launcher's
  // working directory.
  opts.cwd = instance;
  auto run =
      platform::run_captured(java, {"-jar", fs::narrow_path(jar), "--install-client", fs::narrow_path(instance)}, opts);
  if (!run.ok()) return err("Failed to run NeoForge installer: " + run.error());
  if (run->exit_code != 0) return err("NeoForge installer failed." + output_text(*run));
  // Exit code 0 is not enough: the profile must also be on disk and match.
  return verify_neoforge_install(instance, jar, expected_game);
}

// With -noprofile the installer adds no launcher profile, so no launcher_profiles.json is prepared
// here as it is for NeoForge.
Status run_fabric_installer(const stdfs::path &java, const stdfs::path &jar, const stdfs::path &instance,
                            std::string_view game_version, std::string_view loader_version) {
  auto run = platform::run_captured(java, {"-jar", fs::narrow_path(jar), "client", "-dir", fs::narrow_path(instance),
                                           "-mcversion", std::string(game_version), "-loader",
                                           std::string(loader_version), "-noprofile"});
  if (!run.ok()) return err("Failed to run fabric installer: " + run.error());
  if (run->exit_code != 0) return err("Fabric installer failed." + output_text(*run));
  return {};
}

} // namespace molvarin::install
