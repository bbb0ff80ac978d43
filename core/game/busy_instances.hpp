// Instance directories an install is writing right now. A second install or a
// launch on the same folder would wipe or start a half-written instance.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace molvarin::game {

// Held for the whole of an install; releases the folder when it goes away.
class InstallClaim {
public:
  InstallClaim(InstallClaim &&other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  InstallClaim &operator=(InstallClaim &&) = delete;
  InstallClaim(const InstallClaim &) = delete;
  ~InstallClaim();

private:
  friend Result<InstallClaim> claim_for_install(const std::filesystem::path &instance);
  explicit InstallClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

// Fails with "A modpack installation is already running for {dir}" when
// another install holds the folder.
Result<InstallClaim> claim_for_install(const std::filesystem::path &instance);
// The same failure for a launch while an install holds the folder.
Status check_not_installing(const std::filesystem::path &instance);

// The key folders are compared by: absolute, normalised, without trailing separator.
std::string instance_key(const std::filesystem::path &instance);

} // namespace molvarin::game
