// The player's own data (options, server list, shader and resource packs,
// worlds, screenshots, map and schematic folders) carried from the old
// instance into the new one by a full install. Every move is a rename (a copy
// where the two lie on different file systems).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

enum class Restore {
  Replace, // the player's copy replaces the package's
  Merge,   // entry by entry: the player's entries join the package's, which win on equal names
};

struct PlayerItem {
  const char *name;
  Restore restore;
};

// Every item of the player's, in handling order.
std::span<const PlayerItem> player_items();

struct Preserved {
  stdfs::path folder;             // where the items are now (the old instance)
  std::vector<std::string> moved; // items found there, in handling order
};

// ".molvarin-preserve-{pid}-{millis}" in the instance directory's parent (or "."):
// the name an old instance is kept under when the player's data could not all be moved.
stdfs::path preserve_folder_for(const stdfs::path &instance, uint32_t pid, uint64_t millis);

// Into a whole new package at instance, each item as player_items() says; a
// summary line for the shader packs goes to standard output. The first
// failure ends it; repeating it after an interruption moves what is left.
Status restore_user_data(const stdfs::path &instance, const Preserved &p);

} // namespace molvarin::modpack
