// The world backups of an instance: where they live
// (<instance parent>/.molvarin-backups/<channel>/<world>/<time>/), their
// settings, the checks that the game is not running, and the jobs the
// commands, the update and the game's exit run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/settings.hpp"
#include "world_restore.hpp"
#include "world_snapshot.hpp"

namespace molvarin::snapshots {

// Backups kept per world besides those of the last updates.
inline constexpr size_t kKeepLast = 10;

// "world_backups.json" in the config folder: its own file, because the
// settings record has a fixed set of members.
struct BackupSettings {
  bool snapshot_on_exit = false;
  uint32_t keep_update_snapshots = 3;
};
inline constexpr uint32_t kMaxKeepUpdates = 100;
Result<BackupSettings> parse_backup_settings(std::string_view text);
// Defaults when the file is missing; its error when it cannot be read or parsed.
Result<BackupSettings> load_backup_settings();
Status save_backup_settings(const BackupSettings &s);
ordered_json backup_settings_json(const BackupSettings &s);

// Whether the game process runs; set once by the application (the game
// module's check of the PID lock and the process table). Without one only
// the worlds' own lock files are looked at.
void set_game_probe(std::function<bool()> probe);
bool game_process_running();
// The game has this world open: another process holds its "session.lock".
bool world_in_use(const stdfs::path &world);

// An instance and what its backups are filed under.
struct Target {
  stdfs::path instance;
  std::string channel;
  std::optional<std::string> pack_version;
};
stdfs::path backups_root(const Target &t); // .../.molvarin-backups/<channel>
stdfs::path world_backups(const Target &t, const std::string &world);

// The folders of "saves" (hidden ones left out), sorted.
std::vector<std::string> live_worlds(const stdfs::path &instance);

struct JobOptions {
  FreeSpace free_space; // the system's when empty
  Progress progress;
  std::function<Status(std::string_view step)> after_restore_step; // see RestoreRequest
};

// One backup of one world under its lock, then the old ones pruned. Not
// taken (no error) for want of space: that is logged and noted for the page.
// Fails while the game runs.
Result<SnapshotOutcome> back_up_world(const Target &t, const std::string &world, Reason reason,
                                      const JobOptions &options = {});

// A backup of every world of the instance; never fails (each problem is logged).
void back_up_all_worlds(const Target &t, Reason reason, const JobOptions &options = {});

// Before an install changes the instance: every world, filed as an update
// taken at `version` (the version installed until now). The caller holds the
// instance's install claim.
void back_up_before_update(const stdfs::path &instance, const std::string &channel,
                           const std::optional<std::string> &version);

// After the game ended normally, when the player asked for it: every world of the instance it ran in.
void back_up_after_exit(const stdfs::path &instance);

// Backs the live world up (reason restore), then puts the chosen backup in
// its place. Fails while the game runs or when the live world cannot be backed up.
Result<std::optional<StoredSnapshot>> restore_world(const Target &t, const std::string &world,
                                                    const std::string &snapshot, const JobOptions &options = {});

Status delete_world_snapshot(const Target &t, const std::string &world, const std::string &snapshot);

// {"instanceDir", "backupsDir", "gameRunning", "worlds": [{"name", "live", "inUse", "backupsDir",
//  "lastSkip": {"atMs", "neededBytes", "freeBytes"} | null, "snapshots": [record, newest first]}]}
ordered_json list_worlds(const Target &t);

// The channel whose instance directory this is, with its installed version.
std::optional<Target> target_for_instance(const store::LauncherConfig &config, const stdfs::path &instance);

} // namespace molvarin::snapshots
