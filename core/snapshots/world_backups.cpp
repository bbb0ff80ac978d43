/*
 * Runs the backup, restore and delete jobs of an instance's worlds and keeps their settings. A job
 * checks the names it was given, since they become parts of paths, and holds the world's lock file
 * while it changes that world's backups. Backup and restore also refuse to start while the game
 * runs. take_snapshot and restore_snapshot do the copying; the code here decides when to prune and
 * what to log. The only state shared in memory is the game probe, guarded by a mutex.
 */
#include "world_backups.hpp"

#include <algorithm>
#include <mutex>

#include "modpack/channel.hpp"
#include "store/datadir.hpp"
#include "store/log.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/file_copy.hpp"
#include "support/files/file_lock.hpp"
#include "support/files/fs.hpp"

namespace molvarin::snapshots {

namespace {

constexpr const char *kSettingsFile = "world_backups.json";
constexpr const char *kSkipNote = ".last-skip.json";

// Guards the function that probe() returns by reference: hold it for each read or write of that
// function.
std::mutex probe_mu;
std::function<bool()> &probe() {
  static std::function<bool()> p;
  return p;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<stdfs::path> settings_file() {
  TRY_ASSIGN(stdfs::path dir, store::config_dir());
  return dir / "config" / kSettingsFile;
}

// One job at a time per world, in this process and between processes.
Result<fs::FileLock> lock_world(const stdfs::path &backups) {
  // The lock file lies inside the backups folder, so the folder has to exist first.
  TRY_STATUS(fs::create_dirs(backups));
  // try_lock does not wait: an empty optional means another job holds the world, and the caller
  // gets an error at once. The returned lock must stay in a local variable until the job is done.
  TRY_ASSIGN(std::optional<fs::FileLock> lock, fs::FileLock::try_lock(backups / ".lock"));
  if (!lock) return err("Another backup or restore of this world is running");
  return std::move(*lock);
}

enum class Job { BackUp, Restore };

// Either sign is enough: the probe's answer, or the world's session.lock held by another process.
// The job only selects the message.
Status refuse_while_running(const stdfs::path &world, Job job) {
  if (!game_process_running() && !world_in_use(world)) return {};
  if (job == Job::BackUp) return err(page_errors::kBackUpWhileGameRuns);
  return err(page_errors::kRestoreWhileGameRuns);
}

// Whole MiB, rounded down: 1572864 bytes (1.5 MiB) reads "1 MiB", and less than one MiB reads "0
// MiB".
std::string mib(uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Replaces the note of an earlier skip. A failed write is ignored, as the note only informs and
// the log has the same figures.
void note_skip(const stdfs::path &backups, const SnapshotOutcome &o) {
  ordered_json j;
  j["at_ms"] = now_ms();
  j["needed_bytes"] = o.needed_bytes;
  j["free_bytes"] = o.free_bytes;
  (void)fs::write_file_atomic(backups / kSkipNote, to_compact(j));
}

// Gives null for a missing, unreadable or malformed note, so a bad note does not stop list_worlds.
// Absent numbers read as 0.
ordered_json skip_note(const stdfs::path &backups) {
  auto text = fs::read_file(backups / kSkipNote);
  if (!text.ok()) return nullptr;
  auto j = parse_json(*text);
  if (!j.ok() || !j->is_object()) return nullptr;
  ordered_json out;
  out["atMs"] = j->value("at_ms", int64_t{0});
  out["neededBytes"] = j->value("needed_bytes", uint64_t{0});
  out["freeBytes"] = j->value("free_bytes", uint64_t{0});
  return out;
}

// Settings that cannot be loaded fall back to 3, the default of BackupSettings. stored_snapshots
// lists only folders with a readable record, so others are never deleted here. A failed deletion
// is logged and the loop goes on. Call it with the world's lock held.
void prune(const stdfs::path &backups) {
  uint32_t keep_updates = 3;
  if (auto s = load_backup_settings(); s.ok()) keep_updates = s->keep_update_snapshots;
  for (const auto &id : ids_to_prune(stored_snapshots(backups), kKeepLast, keep_updates))
    if (Status st = delete_snapshot_folder(backups / id); !st.ok())
      store::append_launcher_log("Could not delete the world backup " + fs::path_text(backups / id) + ": " +
                                 st.error());
}

// Later is for restore_world. With ten manual backups stored and the oldest one chosen, the copy
// of the live world makes eleven, and pruning to kKeepLast at that moment would delete the chosen
// one.
enum class Prune { Now, Later };

// The caller has checked the world's name and the game, and holds the world's lock. Lack of space
// comes back as an outcome with taken false, not as an error.
Result<SnapshotOutcome> back_up_locked(const Target &t, const std::string &world, Reason reason,
                                       const JobOptions &options, Prune when = Prune::Now) {
  stdfs::path live = t.instance / "saves" / fs::path_from_utf8(world);
  stdfs::path backups = world_backups(t, world);
  SnapshotRequest req;
  req.world = live;
  req.backups = backups;
  req.reason = reason;
  req.pack_version = t.pack_version;
  req.free_space = options.free_space;
  req.progress = options.progress;
  // The game may start after the caller's check, so take_snapshot asks again between files.
  req.stop = [live] { return game_process_running() || world_in_use(live); };
  // Only an update backup may be answered with the previous one, so repeating an install over
  // unchanged worlds adds no new folder. Other reasons do not reuse a backup.
  req.reuse_unchanged = reason == Reason::Update;
  TRY_ASSIGN(SnapshotOutcome outcome, take_snapshot(req));
  if (!outcome.taken) {
    store::append_launcher_log("World backup skipped for " + fs::path_text(live) + ": it would add " +
                               mib(outcome.needed_bytes) + " and " + mib(outcome.free_bytes) + " are free");
    note_skip(backups, outcome);
    return outcome;
  }
  // A backup now exists, so the note of an earlier skip is out of date. Usually there is none,
  // which remove does not count as an error.
  std::error_code ec;
  stdfs::remove(backups / kSkipNote, ec);
  if (when == Prune::Now) prune(backups);
  return outcome;
}

} // namespace

// An absent or null member keeps its default and unknown members are ignored, but a member of the
// wrong type fails the whole parse.
Result<BackupSettings> parse_backup_settings(std::string_view text) {
  TRY_ASSIGN(json j, parse_json(text));
  if (!j.is_object()) return err("world backup settings are not an object");
  BackupSettings s;
  if (auto it = j.find("snapshot_on_exit"); it != j.end() && !it->is_null()) {
    TRY_ASSIGN(s.snapshot_on_exit, json_as_bool(*it));
  }
  if (auto it = j.find("keep_update_snapshots"); it != j.end() && !it->is_null()) {
    TRY_ASSIGN(uint64_t n, json_as_unsigned(*it, kMaxKeepUpdates, "a count up to 100"));
    s.keep_update_snapshots = static_cast<uint32_t>(n);
  }
  return s;
}

// A missing file and a bad one differ on purpose: the first gives defaults, the second an error
// that each caller treats in its own way. prune falls back to 3, back_up_after_exit does nothing.
Result<BackupSettings> load_backup_settings() {
  TRY_ASSIGN(stdfs::path file, settings_file());
  if (!fs::exists(file)) return BackupSettings{};
  TRY_ASSIGN(std::string text, fs::read_file(file));
  auto parsed = parse_backup_settings(text);
  if (!parsed.ok()) return err("Invalid world backup settings: " + parsed.error());
  return parsed;
}

ordered_json backup_settings_json(const BackupSettings &s) {
  ordered_json j;
  j["snapshot_on_exit"] = s.snapshot_on_exit;
  j["keep_update_snapshots"] = s.keep_update_snapshots;
  return j;
}

Status save_backup_settings(const BackupSettings &s) {
  TRY_ASSIGN(stdfs::path file, settings_file());
  TRY_STATUS(fs::create_dirs(file.parent_path()));
  return fs::write_file_atomic(file, to_compact(backup_settings_json(s)));
}

void set_game_probe(std::function<bool()> p) {
  std::lock_guard<std::mutex> lock(probe_mu);
  probe() = std::move(p);
}

bool game_process_running() {
  std::function<bool()> p;
  {
    // The probe is copied under the lock and called outside it, so a slow probe does not block
    // set_game_probe, and a probe that calls set_game_probe does not deadlock.
    std::lock_guard<std::mutex> lock(probe_mu);
    p = probe();
  }
  return p && p();
}

bool world_in_use(const stdfs::path &world) {
  auto locked = fs::locked_by_other(world / "session.lock");
  // A lock file that cannot be read may be held: count it as in use.
  return !locked.ok() || *locked;
}

// Lies beside the instance, not in it, so wiping the instance leaves the backups. A bare relative
// path such as "pack" has an empty parent, which becomes "." here.
stdfs::path backups_root(const Target &t) {
  stdfs::path parent = t.instance.parent_path();
  if (parent.empty()) parent = ".";
  return parent / ".molvarin-backups" / t.channel;
}

stdfs::path world_backups(const Target &t, const std::string &world) {
  return backups_root(t) / fs::path_from_utf8(world);
}

std::vector<std::string> live_worlds(const stdfs::path &instance) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing "saves" folder sets ec and yields an empty range, so the result is an empty list.
  for (const auto &e : stdfs::directory_iterator(instance / "saves", ec)) {
    std::string name = fs::narrow_path(e.path().filename());
    auto st = fs::entry_stat(e.path());
    if (is_snapshot_id(name) && st && st->kind == fs::EntryStat::Kind::Folder) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<SnapshotOutcome> back_up_world(const Target &t, const std::string &world, Reason reason,
                                      const JobOptions &options) {
  // The name is checked before it is joined to a path, and the game before the lock is taken, so a
  // refused call creates no folder. The lock lives until the return and so covers the pruning as
  // well.
  if (!is_snapshot_id(world)) return err("Invalid world name: " + world);
  TRY_STATUS(refuse_while_running(t.instance / "saves" / fs::path_from_utf8(world), Job::BackUp));
  TRY_ASSIGN(fs::FileLock lock, lock_world(world_backups(t, world)));
  return back_up_locked(t, world, reason, options);
}

void back_up_all_worlds(const Target &t, Reason reason, const JobOptions &options) {
  for (const auto &world : live_worlds(t.instance)) {
    // A failure in one world does not keep the next from its backup. A reused outcome has taken
    // set too, so reused is tested first; a skipped one gets no line here because back_up_locked
    // has logged it.
    auto r = back_up_world(t, world, reason, options);
    if (!r.ok())
      store::append_launcher_log("World backup failed for " +
                                 fs::path_text(t.instance / "saves" / fs::path_from_utf8(world)) + ": " + r.error());
    else if (r->reused)
      store::append_launcher_log("World backup unchanged since " +
                                 fs::path_text(world_backups(t, world) / r->snapshot.id));
    else if (r->taken)
      store::append_launcher_log("World backup taken: " + fs::path_text(world_backups(t, world) / r->snapshot.id) +
                                 " (" + std::string(reason_name(reason)) + ", added " +
                                 mib(r->snapshot.record.added_bytes) + ")");
  }
}

// Recovery has to come before the backups: a world still set aside is not in "saves", so
// live_worlds would not list it and it would get no backup.
void back_up_before_update(const stdfs::path &instance, const std::string &channel,
                           const std::optional<std::string> &version) {
  // Under the install's claim no restore runs: a world a killed one moved aside goes back
  // before the install could wipe it with the rest of the instance.
  recover_restores(instance);
  back_up_all_worlds({instance, channel, version}, Reason::Update);
}

void back_up_after_exit(const stdfs::path &instance) {
  auto settings = load_backup_settings();
  // Settings that cannot be read count as switched off.
  if (!settings.ok() || !settings->snapshot_on_exit) return;
  auto config = store::load_settings();
  if (!config.ok()) return;
  if (auto t = target_for_instance(*config, instance)) back_up_all_worlds(*t, Reason::Exit);
}

// Returns the backup made of the replaced world, or nothing when "saves" had no such world.
Result<std::optional<StoredSnapshot>> restore_world(const Target &t, const std::string &world,
                                                    const std::string &snapshot, const JobOptions &options) {
  if (!is_snapshot_id(world)) return err("Invalid world name: " + world);
  if (!is_snapshot_id(snapshot)) return err("Invalid snapshot name: " + snapshot);
  stdfs::path live = t.instance / "saves" / fs::path_from_utf8(world);
  TRY_STATUS(refuse_while_running(live, Job::Restore));
  stdfs::path backups = world_backups(t, world);
  TRY_ASSIGN(fs::FileLock lock, lock_world(backups));
  stdfs::path chosen = backups / snapshot;
  // take_snapshot writes the record after the files, so a readable record marks a finished backup.
  if (!fs::read_file(chosen / kRecordFile).ok()) return err("Snapshot not found: " + snapshot);
  // Runs before the test for the live world, so that a world set aside by a killed restore is back
  // in "saves" and gets its safety backup.
  recover_restores(t.instance);

  std::optional<StoredSnapshot> safety;
  if (fs::exists(live)) {
    // The caller's progress reports the restore's copying only, not the safety backup before it.
    JobOptions quiet = options;
    quiet.progress = nullptr;
    // Pruned only after the restore: the chosen backup may be the oldest one kept.
    TRY_ASSIGN(SnapshotOutcome outcome, back_up_locked(t, world, Reason::Restore, quiet, Prune::Later));
    // For back_up_world a skip is no error, but here it must end the job: going on would replace a
    // world that has no copy.
    if (!outcome.taken)
      return err("Not enough free space to back up the current world before restoring it: it needs " +
                 mib(outcome.needed_bytes) + ", " + mib(outcome.free_bytes) + " are free");
    safety = outcome.snapshot;
  }
  RestoreRequest req;
  req.instance = t.instance;
  req.world = world;
  req.snapshot = chosen;
  req.progress = options.progress;
  req.after_step = [&](std::string_view step) -> Status {
    if (options.after_restore_step) TRY_STATUS(options.after_restore_step(step));
    // Copying can take long enough for the game to start. This is the last check before the swap;
    // an error leaves the live world untouched.
    if (step == "copied") return refuse_while_running(live, Job::Restore);
    return {};
  };
  // The status is held back so that pruning runs after a failed restore too: the safety backup has
  // been added either way.
  Status restored = restore_snapshot(req);
  prune(backups);
  TRY_STATUS(std::move(restored));
  store::append_launcher_log("World restored: " + fs::path_text(live) + " from " + fs::path_text(chosen));
  return safety;
}

Status delete_world_snapshot(const Target &t, const std::string &world, const std::string &snapshot) {
  if (!is_snapshot_id(world)) return err("Invalid world name: " + world);
  if (!is_snapshot_id(snapshot)) return err("Invalid snapshot name: " + snapshot);
  stdfs::path backups = world_backups(t, world);
  // Looked for before lock_world, which would create a backups folder for a world that has none.
  // If another job deletes the snapshot in between, the removal finds nothing and still succeeds.
  if (!fs::read_file(backups / snapshot / kRecordFile).ok()) return err("Snapshot not found: " + snapshot);
  TRY_ASSIGN(fs::FileLock lock, lock_world(backups));
  return delete_snapshot_folder(backups / snapshot);
}

// Joins the worlds in "saves" with those that exist only as backups, so a deleted world can still
// be found and restored. It takes no lock and shows the state at the moment of reading.
ordered_json list_worlds(const Target &t) {
  std::vector<std::string> names = live_worlds(t.instance);
  std::error_code ec;
  for (const auto &e : stdfs::directory_iterator(backups_root(t), ec)) {
    std::string name = fs::narrow_path(e.path().filename());
    // A folder holding only a lock file or a skip note has no stored snapshot and is left out,
    // unless its world is live.
    if (is_snapshot_id(name) && std::find(names.begin(), names.end(), name) == names.end() &&
        !stored_snapshots(e.path()).empty())
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  ordered_json worlds = ordered_json::array();
  for (const auto &name : names) {
    stdfs::path backups = world_backups(t, name);
    stdfs::path live = t.instance / "saves" / fs::path_from_utf8(name);
    auto st = fs::entry_stat(live);
    bool is_live = st && st->kind == fs::EntryStat::Kind::Folder;
    ordered_json w;
    w["name"] = name;
    w["live"] = is_live;
    w["inUse"] = is_live && world_in_use(live);
    w["backupsDir"] = fs::path_text(backups);
    w["lastSkip"] = skip_note(backups);
    ordered_json list = ordered_json::array();
    auto stored = stored_snapshots(backups);
    // stored_snapshots sorts oldest first; walking it backwards puts the newest on top.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
      list.push_back(record_json(*it));
    w["snapshots"] = std::move(list);
    worlds.push_back(std::move(w));
  }
  ordered_json out;
  out["instanceDir"] = fs::path_text(t.instance);
  out["backupsDir"] = fs::path_text(backups_root(t));
  out["gameRunning"] = game_process_running();
  out["worlds"] = std::move(worlds);
  return out;
}

std::optional<Target> target_for_instance(const store::LauncherConfig &config, const stdfs::path &instance) {
  std::error_code ec;
  // Both sides are resolved the same way, so links and ".." do not hide a match. Where resolving
  // fails, the comparison falls back to the path cleaned as text.
  stdfs::path wanted = stdfs::weakly_canonical(instance, ec);
  if (ec) wanted = instance.lexically_normal();
  for (auto c : {modpack::Channel::Stable, modpack::Channel::Beta, modpack::Channel::Event}) {
    auto dir = modpack::instance_dir(config, c);
    if (!dir.ok()) return std::nullopt;
    std::error_code e2;
    stdfs::path have = stdfs::weakly_canonical(*dir, e2);
    if (e2) have = dir->lexically_normal();
    if (have == wanted) return Target{*dir, modpack::channel_name(c), modpack::installed_version(config, c)};
  }
  return std::nullopt;
}

} // namespace molvarin::snapshots
