// Instance directories an install is writing right now. A second install or a
// launch on the same folder would replace or start a half-written instance.
// Within the process a set of folders guards them; between processes an
// advisory lock on one file per folder in the launcher's data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/files/file_lock.hpp"
#include "support/result.hpp"

namespace molvarin::install {

// Held for the whole of an install; releases the folder when it goes away.
class InstallClaim {
public:
  InstallClaim(InstallClaim &&other) noexcept : key_(std::move(other.key_)), lock_(std::move(other.lock_)) {
    other.key_.clear();
    other.lock_.reset();
  }
  InstallClaim &operator=(InstallClaim &&) = delete;
  InstallClaim(const InstallClaim &) = delete;
  ~InstallClaim();

private:
  friend Result<InstallClaim> claim_for_install(const std::filesystem::path &instance);
  InstallClaim(std::string key, fs::FileLock lock) : key_(std::move(key)), lock_(std::move(lock)) {}
  std::string key_;
  std::optional<fs::FileLock> lock_;
};

// Fails with "A modpack installation is in progress for {dir}" when
// another install, in this process or another one, holds the folder.
Result<InstallClaim> claim_for_install(const std::filesystem::path &instance);

// Claims the folder, then finishes or undoes whatever an interrupted install
// left beside it (logged to the launcher log). Every install and launch
// starts here.
Result<InstallClaim> claim_and_recover(const std::filesystem::path &instance);

// The key folders are compared by: absolute, normalised, without trailing separator.
std::string instance_key(const std::filesystem::path &instance);

// The lock file of a folder: "locks/{digest of its key}.lock" in the config folder.
Result<std::filesystem::path> instance_lock_file(const std::filesystem::path &instance);

} // namespace molvarin::install
