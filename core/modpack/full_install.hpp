// Full package installation: download, validation pass, preserve, wipe,
// unpack, flatten, then restore (or roll back) the player's data.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct FullInstallRequest {
  std::string modpack_url;     // the manifest's modpack_url
  std::string modpack_version; // the manifest's modpack_version
  std::string channel;         // resolved channel name
  stdfs::path instance_dir;
  stdfs::path tmp_dir; // the launcher's download folder (exists)
};

// "modpack-{channel}.zip" in tmp_dir.
stdfs::path full_package_download_path(const stdfs::path &tmp_dir, const std::string &channel);

// The whole operation. Error texts: "Failed to download modpack for {version}: {e}",
// "Invalid modpack archive: {e}", "Failed to install modpack: {e}" and the
// preserved-data messages; bare I/O texts for the download file and preserve step.
Status install_full_package(const FullInstallRequest &req);

// The steps on their own, for a package already on disk.
// Every entry's name checked and content read (CRC-32); errors unprefixed.
Status validate_package(const stdfs::path &zip_path);
// Writes every entry below instance (which must exist); bare error texts.
Status unpack_package(const stdfs::path &zip_path, const stdfs::path &instance);
// Lifts a single wrapping folder; bare error texts.
Status flatten_instance(const stdfs::path &instance);

} // namespace molvarin::modpack
