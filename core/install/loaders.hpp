// Mod loader installers: the NeoForge and Fabric installer runs, the check
// that an installed NeoForge profile matches, and the fixed names around them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::install {

namespace stdfs = std::filesystem;

// The two members read from a version profile.
struct InstallerVersionProfile {
  std::string id;
  std::string inherits_from;
};

Result<InstallerVersionProfile> parse_installer_version_profile(std::string_view text);

// versions/<id>/<id>.json in the instance directory.
stdfs::path version_profile_path(const stdfs::path &instance, const std::string &id);

std::string fabric_profile_id(std::string_view loader_version, std::string_view game_version);
// The Fabric installer used when the manifest names none.
std::string default_fabric_installer_url();

// Downloads an installer jar to `jar`. Failures read "Failed to download {what}
// installer: " + the client's error or "HTTP {status}"; the body goes to a
// temporary name first, so `jar` appears only when the download is complete.
Status download_installer(const std::string &url, const stdfs::path &jar, std::string_view what);

// (profile id, game version) from the installer's root version.json.
Result<InstallerVersionProfile> read_neoforge_installer_profile(const stdfs::path &jar);
// The installed profile's id when it matches the installer and the game version.
Result<std::string> verify_neoforge_install(const stdfs::path &instance, const stdfs::path &jar,
                                            std::string_view expected_game);
Result<std::string> run_neoforge_installer(const stdfs::path &java, const stdfs::path &instance, const stdfs::path &jar,
                                           std::string_view expected_game);
Status run_fabric_installer(const stdfs::path &java, const stdfs::path &jar, const stdfs::path &instance,
                            std::string_view game_version, std::string_view loader_version);

} // namespace molvarin::install
