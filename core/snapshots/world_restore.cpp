/*
 * Replaces a live world with a writable copy of a backup and cleans up after restores that were
 * cut short. restore_snapshot builds the whole copy in a staging folder, asks the caller's step
 * hook whether to go on, and then swaps copy and live world. The folders on disk are the only
 * record of progress: recover_restores decides from what lies in "old" and "saves", so it serves
 * as start-up cleaning, undo and final tidy-up alike.
 */
#include "world_restore.hpp"

#include "support/files/file_copy.hpp"
#include "support/files/fs.hpp"

namespace molvarin::snapshots {

namespace {

// A rename cannot cross file systems, so the staging folder sits in the instance, next to "saves".
stdfs::path restore_dir(const stdfs::path &instance) { return instance / ".molvarin-restore"; }

Status error_of(const std::error_code &ec) {
  if (ec) return err(fs::os_error_text(ec));
  return {};
}

// Serves only as the total for progress: an error ends the walk and the sum so far is returned.
uint64_t folder_bytes(const stdfs::path &root) {
  uint64_t total = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (auto st = fs::entry_stat(it->path()); st && st->kind == fs::EntryStat::Kind::File) total += st->size;
  return total;
}

// A writable copy of a backup's world (the backup itself stays read-only).
Status copy_world(const stdfs::path &from, const stdfs::path &to, const Progress &progress) {
  // Without a progress callback the extra walk over the backup is saved.
  uint64_t total = progress ? folder_bytes(from) : 0, done = 0;
  TRY_STATUS(fs::create_dirs(to));
  std::error_code ec;
  stdfs::recursive_directory_iterator it(from, ec);
  TRY_STATUS(error_of(ec));
  for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    TRY_STATUS(error_of(ec));
    auto st = fs::entry_stat(it->path());
    if (!st) return err("Cannot read " + fs::path_text(it->path()));
    stdfs::path dest = to / it->path().lexically_relative(from);
    if (st->kind == fs::EntryStat::Kind::Folder) {
      TRY_STATUS(fs::create_dirs(dest));
    } else if (st->kind == fs::EntryStat::Kind::File) {
      // Files in a backup are read-only, and the game has to write to the restored ones.
      TRY_STATUS(fs::copy_file_clone(it->path(), dest, {.owner_writable = true}));
      done += st->size;
      if (progress) progress(done, total);
    }
  }
  return {};
}

Status remove_tree(const stdfs::path &p) {
  std::error_code ec;
  stdfs::remove_all(p, ec);
  return error_of(ec);
}

// Leaves a folder that still holds something, such as a world in "old" that could not be moved
// back.
void remove_if_empty(const stdfs::path &p) {
  std::error_code ec;
  if (stdfs::is_directory(p, ec) && stdfs::is_empty(p, ec)) stdfs::remove(p, ec);
}

} // namespace

// A kill between the two renames leaves the world only in "old", so it goes back. A kill after the
// second leaves a world in both places; the one in "saves" is the restored one and the other is
// deleted.
void recover_restores(const stdfs::path &instance) {
  stdfs::path dir = restore_dir(instance);
  std::error_code ec;
  if (!stdfs::exists(dir, ec)) return;
  for (const auto &e : stdfs::directory_iterator(dir / "old", ec)) {
    stdfs::path live = instance / "saves" / e.path().filename();
    std::error_code ignored;
    if (!stdfs::exists(live, ignored)) {
      stdfs::create_directories(live.parent_path(), ignored);
      stdfs::rename(e.path(), live, ignored);
    } else {
      (void)remove_tree(e.path());
    }
  }
  // "new" holds half copies, or the old world after a swap whose tidy-up was cut short.
  (void)remove_tree(dir / "new");
  remove_if_empty(dir / "old");
  remove_if_empty(dir);
}

Status restore_snapshot(const RestoreRequest &req) {
  stdfs::path source = req.snapshot / kWorldFolder;
  auto st = fs::entry_stat(source);
  if (!st || st->kind != fs::EntryStat::Kind::Folder) return err("Snapshot not found: " + fs::path_text(req.snapshot));
  // Clears leftovers first, so the copy does not mix with an older half copy and "old" has no
  // world of this name in the way.
  recover_restores(req.instance);
  const stdfs::path name = fs::path_from_utf8(req.world);
  stdfs::path fresh = restore_dir(req.instance) / "new" / name;
  stdfs::path aside = restore_dir(req.instance) / "old" / name;
  stdfs::path live = req.instance / "saves" / name;
  auto step = [&](std::string_view name) -> Status { return req.after_step ? req.after_step(name) : Status{}; };

  if (Status s = copy_world(source, fresh, req.progress); !s.ok()) {
    (void)remove_tree(fresh);
    return s;
  }
  // The live world has not been touched yet, so stopping here only has to delete the copy.
  if (Status s = step("copied"); !s.ok()) {
    recover_restores(req.instance);
    return s;
  }
  std::error_code ec;
  if (stdfs::exists(live, ec)) {
    // After a swap the path in "new" holds the replaced world. A false result means the swap is
    // not possible here, and two renames do the work instead.
    TRY_ASSIGN(bool swapped, fs::exchange_paths(fresh, live));
    if (!swapped) {
      TRY_STATUS(fs::create_dirs(aside.parent_path()));
      stdfs::rename(live, aside, ec);
      TRY_STATUS(error_of(ec));
      stdfs::rename(fresh, live, ec);
      // The live name is empty at this point; recover_restores finds the world in "old" and puts
      // it back.
      if (ec) {
        Status failed = error_of(ec);
        recover_restores(req.instance);
        return failed;
      }
    }
  } else {
    // With no live world there is nothing to set aside, and "saves" itself may be missing.
    TRY_STATUS(fs::create_dirs(live.parent_path()));
    stdfs::rename(fresh, live, ec);
    TRY_STATUS(error_of(ec));
  }
  (void)fs::sync_dir(live.parent_path());
  // Both worlds are whole from here on: the step may look, not undo.
  (void)step("swapped");
  // Deletes the replaced world, whether it lies in "new" after a swap or in "old" after the
  // renames.
  recover_restores(req.instance);
  return {};
}

} // namespace molvarin::snapshots
