// Taking one backup of one world folder: files that did not change since the
// previous backup become hard links to it, the others are copied (a reflink
// clone where the file system offers one). Built in a hidden folder and
// renamed into place, so a kill leaves either no backup or a whole one. The
// live world is only read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "snapshot_record.hpp"
#include "support/result.hpp"

namespace molvarin::snapshots {

namespace stdfs = std::filesystem;

using FreeSpace = std::function<Result<uint64_t>(const stdfs::path &)>;
using Progress = std::function<void(uint64_t done_bytes, uint64_t total_bytes)>;

struct SnapshotRequest {
  stdfs::path world;   // the live world folder
  stdfs::path backups; // this world's backups folder (created when missing)
  Reason reason = Reason::Manual;
  std::optional<std::string> pack_version;
  FreeSpace free_space;       // the system's when empty
  std::function<bool()> stop; // asked now and then: true abandons the backup (the game started)
  Progress progress;          // after each file
  // When the previous backup has the same reason and pack version and the world has not
  // changed since, it stands for this one (a failed update tried again adds no backup).
  bool reuse_unchanged = false;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

struct SnapshotOutcome {
  bool taken = false;
  bool reused = false;     // taken stands for the previous backup (see reuse_unchanged)
  StoredSnapshot snapshot; // when taken
  // When not taken for want of space: what it would have added and what was free.
  uint64_t needed_bytes = 0;
  uint64_t free_bytes = 0;
};

// Files whose size and time equal the previous backup's, with a time older
// than this before that backup, are taken as unchanged without reading them.
inline constexpr std::chrono::seconds kRacyWindow{2};

// Takes the backup. Not taken (no error) when the free space is short; fails
// when the world cannot be read, the backup cannot be written or stop asked.
// The caller holds the world's backup lock (see world_backups.hpp).
Result<SnapshotOutcome> take_snapshot(const SnapshotRequest &request);

// The complete backups of a world folder, oldest first; damaged ones are left out.
std::vector<StoredSnapshot> stored_snapshots(const stdfs::path &backups);

// Deletes what a killed backup left (hidden partial folders).
void sweep_partials(const stdfs::path &backups);

// Deletes a backup folder whole (its files are read-only, its folders not).
Status delete_snapshot_folder(const stdfs::path &folder);

} // namespace molvarin::snapshots
