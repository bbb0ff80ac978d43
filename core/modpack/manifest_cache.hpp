// The manifest of the last install or launch, kept in each instance directory
// as ".launcher/modpack_manifest.json".
#pragma once

#include <filesystem>
#include <optional>

#include "modpack/manifest.hpp"

namespace molvarin::modpack {

stdfs::path manifest_cache_path(const stdfs::path &instance_dir);

// nullopt when there is no cache file; "Failed to read manifest cache: {e}" or
// "Invalid manifest cache: {e}" otherwise.
Result<std::optional<ModpackManifest>> read_manifest_cache(const stdfs::path &instance_dir);

// Pretty JSON (two spaces), replacing any old cache.
Status write_manifest_cache(const stdfs::path &instance_dir, const ModpackManifest &m);

} // namespace molvarin::modpack
