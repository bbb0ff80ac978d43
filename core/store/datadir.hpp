// Where the launcher keeps its data, and the launcher log.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/json/json.hpp"
#include "support/result.hpp"
#include "support/time/clock.hpp"

namespace molvarin::store {

namespace stdfs = std::filesystem;

inline constexpr const char *kDataFolder = "MolvarinLauncher";

// Log base: APPDATA, else the known roaming folder, else ./MolvarinLauncher. Never fails.
stdfs::path log_base();
stdfs::path active_log_path();
stdfs::path archive_dir();

// Config folder: APPDATA (else XDG_CONFIG_HOME, else ~/.config) joined with
// MolvarinLauncher, created on every call.
// "APPDATA not found" or "Failed to create config directory: " + error.
Result<stdfs::path> config_dir();

// Rename, else copy then delete the source.
Status move_file(const stdfs::path &source, const stdfs::path &target);

} // namespace molvarin::store
