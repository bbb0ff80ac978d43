// The Forge installer run once per installer: it installs its profile and
// libraries into the game directory; the profile id comes from the
// install_profile.json inside the jar.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "support/result.hpp"
#include "verified_files.hpp"

namespace molvarin::sidecar_program {

// The "version" of install_profile.json in the installer jar.
Result<std::string> forge_profile_id(const std::filesystem::path &installer);

// Runs `java -jar installer --installClient <gameDir>` unless that profile is
// already installed from this very installer. Returns the profile id.
Result<std::string> ensure_forge_installed(const std::filesystem::path &installer, const std::filesystem::path &java,
                                           const std::filesystem::path &game_dir, VerifiedFiles &verified,
                                           const std::function<void(const std::string &)> &log,
                                           const std::atomic<bool> *cancelled = nullptr);

} // namespace molvarin::sidecar_program
