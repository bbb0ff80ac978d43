// The player's own data (options, shader packs, worlds) carried from the old
// instance into the new one by a full install. Every move is a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct Preserved {
  stdfs::path folder;             // where the items are now (the old instance)
  std::vector<std::string> moved; // items found there, in handling order
};

// ".molvarin-preserve-{pid}-{millis}" in the instance directory's parent (or "."):
// the name an old instance is kept under when the player's data could not all be moved.
stdfs::path preserve_folder_for(const stdfs::path &instance, uint32_t pid, uint64_t millis);

// Into a whole new package at instance: the player's options and saves replace
// the package's, shader packs are merged (the package's copies win) and a
// summary line goes to standard output. The first failure ends it; repeating
// it after an interruption moves what is left.
Status restore_user_data(const stdfs::path &instance, const Preserved &p);

} // namespace molvarin::modpack
