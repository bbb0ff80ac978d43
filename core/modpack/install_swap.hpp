// The swap of a full install. The new package is unpacked into a staging
// folder beside the instance directory and replaces it only when whole. The
// folders and journal files have fixed names beside the instance, so whatever
// moment a launcher is killed at, the next install or launch can finish or
// undo the swap: the instance then holds the old package or the new one, with
// the player's data inside. A replaced instance only gets a trash name there;
// deleting it takes seconds on some disks and is left to sweep_trash, which
// callers run once the player has the result.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct SwapPaths {
  stdfs::path instance; // the folder the system reaches: absolute, links and ".." resolved
  stdfs::path staging;  // ".{name}.molvarin-staging": the new package while it is written
  stdfs::path old;      // ".{name}.molvarin-old": the old instance between swap and deletion
  stdfs::path journal;  // ".{name}.molvarin-swap": staging is whole, finish the swap
  stdfs::path keep;     // ".{name}.molvarin-swap-keep": the same, keeping the old instance as a backup
  stdfs::path trash;    // ".{name}.molvarin-trash-": the prefix of replaced instances waiting to be deleted
};

// Fails for a folder that has no name of its own (a root), and for a link
// that leads nowhere.
Result<SwapPaths> swap_paths(const stdfs::path &instance);

// Fails when the instance, its staging or its aside folder is a symbolic link.
Status refuse_links(const SwapPaths &p);

// Step boundaries of an install, in order; observed by tests that stop the
// process there.
enum class InstallPoint {
  Unpacking,   // after each written entry
  Unpacked,    // the staging folder holds the whole package
  Committed,   // the journal exists
  DataMoved,   // the player's data is in the staging folder
  OldSetAside, // the old instance has its aside name
  Swapped,     // the staging folder is the instance
};
using InstallHook = std::function<void(InstallPoint)>;

// Creates the journal: from here on the swap is finished, never undone.
Status commit_swap(const SwapPaths &p);

struct SwapOutcome {
  // Set when the player's data could not all be moved into the new instance:
  // the old instance, still holding the rest, kept under a preserve folder name.
  std::optional<stdfs::path> backup;
  std::string move_error;
};

// After commit_swap (or found committed): moves the player's options, shader
// packs (merged, the package's copies winning) and worlds from the old
// instance into the staging folder, puts the staging folder in the instance's
// place, gives the old instance a trash name and deletes the journal.
// Safe to run again after any interruption. Refuses links (refuse_links).
Result<SwapOutcome> finish_swap(const SwapPaths &p, const InstallHook &hook = {});

// What an interrupted install left: a half applied delta is rolled back
// (delta_apply.hpp), a committed swap is finished, an unfinished staging
// folder removed. A launcher log line telling which, or
// nullopt when nothing was there.
Result<std::optional<std::string>> recover_interrupted_install(const stdfs::path &instance);

// Deletes everything with a trash name beside the instance: what swaps of this
// and of earlier runs replaced. Nothing there is fine.
Status sweep_trash(const stdfs::path &instance);

} // namespace molvarin::modpack
