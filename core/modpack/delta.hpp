// Delta packages: a zip of new or changed files ("files/"), an optional list
// of paths to remove ("delete_list.txt") and an optional version record
// ("delta_manifest.json"), applied in place to an instance directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "delta_apply.hpp"
#include "modpack/manifest.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct DeltaRequest {
  DeltaPackage package;                         // the chosen entry of delta_packages
  std::string channel;                          // resolved channel name
  std::optional<std::string> installed_version; // the channel's installed version
  std::string modpack_version;                  // the manifest's target version
  stdfs::path instance_dir;
  stdfs::path tmp_dir; // the launcher's download folder (exists)
};

// "modpack-delta-{channel}-from-{from}.zip" in tmp_dir, with "/", "\" and ":"
// of from_version replaced by "_".
stdfs::path delta_download_path(const stdfs::path &tmp_dir, const std::string &channel,
                                const std::string &from_version);

// delta_manifest.json: the versions a delta package leads from and to.
struct DeltaManifest {
  std::optional<std::string> from_version;
  std::optional<std::string> to_modpack_id;
};
// Errors are "Invalid delta_manifest.json: " and the reader's text.
Result<DeltaManifest> parse_delta_manifest(std::string_view text);

// Downloads the package to delta_download_path, checks its size and SHA-256,
// then applies it. The caller deletes the download after a success.
Status download_and_apply_delta(const DeltaRequest &req);

// Applies a downloaded delta package to the instance directory.
Status apply_delta(const stdfs::path &download, const stdfs::path &instance_dir,
                   const std::optional<std::string> &installed_version, const std::string &modpack_version,
                   const DeltaHook &hook = {});

} // namespace molvarin::modpack
