// Putting a backup back in place of a live world. The backup is copied (the
// game rewrites files in place, so never linked) into ".molvarin-restore/new"
// inside the instance, beside "saves", and then swapped with the live world
// in one step; where the file system cannot swap, the live world is first
// renamed into ".molvarin-restore/old". A kill at any point leaves the old or
// the new world whole in "saves"; recover_restores tidies what is left.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "world_snapshot.hpp"

namespace molvarin::snapshots {

struct RestoreRequest {
  stdfs::path instance;
  std::string world;    // folder name in "saves"
  stdfs::path snapshot; // the backup folder (holding "world")
  Progress progress;
  // Called after the named step ("copied", "swapped"): a place to check again
  // that the game is not running; an error ends the restore there.
  std::function<Status(std::string_view step)> after_step;
};

// Copies the backup and swaps it in. The caller has taken the backup of the
// live world first and holds the world's backup lock.
Status restore_snapshot(const RestoreRequest &request);

// Finishes or undoes what a killed restore left in the instance: a world moved
// aside goes back when "saves" lacks it, everything else there is deleted.
void recover_restores(const stdfs::path &instance);

} // namespace molvarin::snapshots
