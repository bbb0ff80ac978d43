// The player's own data (options, shader packs, worlds) moved aside during a
// full install and brought back afterwards. Every move is a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct Preserved {
  stdfs::path folder;             // the preserve folder beside the instance
  std::vector<std::string> moved; // items moved into it, in handling order
};

// ".molvarin-preserve-{pid}-{millis}" in the instance directory's parent (or ".").
stdfs::path preserve_folder_for(const stdfs::path &instance, uint32_t pid, uint64_t millis);

// Moves "options.txt", "shaderpacks" and "saves" (those that exist) into a
// fresh preserve folder. Errors are the bare file-operation texts; items
// already moved stay in the folder.
Result<Preserved> preserve_user_data(const stdfs::path &instance);

// After a successful unpack: the player's options and saves replace the
// package's, shader packs are merged (the package's copies win) and a summary
// line goes to standard output.
Status restore_user_data(const stdfs::path &instance, const Preserved &p);

// After a failed install: every moved item replaces whatever is there.
Status roll_back_user_data(const stdfs::path &instance, const Preserved &p);

} // namespace molvarin::modpack
