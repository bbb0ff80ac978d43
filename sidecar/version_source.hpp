// Finding a version's JSON: versions/<id>/<id>.json in the game directory,
// else (for a game version) from the version manifest, its SHA-1 checked,
// then stored there. Loader profiles are merged over their parents.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::sidecar_program {

struct VersionSource {
  std::filesystem::path game_dir;
  std::string meta_url; // base address of the version manifest host
  std::function<void(const std::string &)> log;
  const std::atomic<bool> *cancelled = nullptr;
};

// A loader profile over a loader profile over a game version is two levels;
// a longer chain is refused.
inline constexpr int kMaxInheritance = 8;

// The version with every parent merged in.
Result<json> resolve_version(const std::string &id, const VersionSource &source);

} // namespace molvarin::sidecar_program
