/*
 * Takes a backup of a world as a full folder tree in which unchanged files are hard links to the
 * previous backup. take_snapshot first plans without copying, comparing each file with the newest
 * stored backup, then either reuses that backup, reports too little space or builds. Building
 * happens in a hidden partial folder that is renamed to its final name once files and record are
 * written, so readers do not meet a half-made backup. The caller must hold the world's lock,
 * because sweeping partial folders and choosing an id assume no other job is at work.
 */
#include "world_snapshot.hpp"

#include <algorithm>

#include "support/files/file_copy.hpp"
#include "support/files/file_io.hpp"
#include "support/files/file_lock.hpp"
#include "support/files/fs.hpp"
#include "support/system/system.hpp"

namespace molvarin::snapshots {

namespace {

using fs::EntryStat;

// The leading dot makes is_snapshot_id refuse the name, so stored_snapshots does not list a backup
// still being built.
constexpr const char *kPartialPrefix = ".partial-";
// Folders, inodes and the record: a little beyond the file bytes.
constexpr uint64_t kSpaceMargin = 1 << 20;

struct PlannedFile {
  stdfs::path rel;
  uint64_t size = 0;
  bool link = false; // same as in the previous backup
};

// Paths are relative to the world, with each parent folder ahead of its children. total counts
// every planned file and added only those to copy: 5 MiB unchanged and 2 MiB changed give 7 and 2.
struct Plan {
  std::vector<stdfs::path> folders;
  std::vector<PlannedFile> files;
  uint64_t total = 0;
  uint64_t added = 0;
};

// A read may return fewer bytes than asked, so the inner loop fills the second buffer to the same
// length before comparing. When the first file ends, one more byte is requested from the second to
// notice that it is longer.
Result<bool> same_content(const stdfs::path &a, const stdfs::path &b) {
  TRY_ASSIGN(fs::UniqueFd fa, fs::open_file(a, fs::OpenFor::Read));
  TRY_ASSIGN(fs::UniqueFd fb, fs::open_file(b, fs::OpenFor::Read));
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    TRY_ASSIGN(size_t na, fs::read_some(fa.get(), ba.data(), ba.size()));
    size_t nb = 0;
    while (nb < na) {
      TRY_ASSIGN(size_t n, fs::read_some(fb.get(), bb.data() + nb, na - nb));
      if (n == 0) return false;
      nb += n;
    }
    if (na == 0) {
      TRY_ASSIGN(size_t extra, fs::read_some(fb.get(), bb.data(), 1));
      return extra == 0;
    }
    if (!std::equal(ba.begin(), ba.begin() + static_cast<long>(na), bb.begin())) return false;
  }
}

Result<Plan> make_plan(const stdfs::path &world, const std::optional<StoredSnapshot> &previous,
                       const stdfs::path &previous_world) {
  Plan plan;
  int64_t racy_after_ns = 0;
  // Files modified before this time can be judged by size and time alone. Multiplying by 1000000
  // turns milliseconds into nanoseconds, the unit of mtime_ns.
  if (previous)
    racy_after_ns =
        (previous->record.taken_at_ms - std::chrono::duration_cast<std::chrono::milliseconds>(kRacyWindow).count()) *
        1000000;
  std::error_code ec;
  stdfs::recursive_directory_iterator it(world, stdfs::directory_options::none, ec);
  if (ec) return err(fs::os_error_text(ec));
  for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return err(fs::os_error_text(ec));
    const stdfs::path &p = it->path();
    auto st = fs::entry_stat(p);
    if (!st) return err("Cannot read " + fs::path_text(p));
    stdfs::path rel = p.lexically_relative(world);
    if (st->kind == EntryStat::Kind::Folder) {
      plan.folders.push_back(rel);
      continue;
    }
    // Links and devices are no part of a world the game writes.
    if (st->kind != EntryStat::Kind::File) continue;
    PlannedFile f{rel, st->size, false};
    // Equal size and modification time make a file a candidate for linking, which relies on backup
    // files carrying the times of their originals.
    if (previous) {
      auto old = fs::entry_stat(previous_world / rel);
      if (old && old->kind == EntryStat::Kind::File && old->size == st->size && old->mtime_ns == st->mtime_ns) {
        if (st->mtime_ns < racy_after_ns) {
          f.link = true;
        } else {
          // Written so close to the previous backup that a later write may have kept size and time.
          TRY_ASSIGN(f.link, same_content(p, previous_world / rel));
        }
      }
    }
    plan.total += f.size;
    if (!f.link) plan.added += f.size;
    plan.files.push_back(std::move(f));
  }
  return plan;
}

// Two backups in the same millisecond share a base: the second gets "-1", the next "-2". A
// suffixed id still passes is_snapshot_id and sorts after its base.
std::string unique_id(const stdfs::path &backups, const std::string &base) {
  std::string id = base;
  for (int n = 1; fs::exists(backups / id); ++n)
    id = base + "-" + std::to_string(n);
  return id;
}

} // namespace

namespace {

// Windows deletes no read-only file: each is made writable first. A file that
// other backups of the world still link is one file with one attribute, so
// their names for it are made read-only again (every backup file is).
void unprotect_files(const stdfs::path &folder) {
  std::error_code ec;
  // Paths are gathered first, so the tree is not changed while it is being walked.
  std::vector<stdfs::path> files;
  for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    auto st = fs::entry_stat(it->path());
    if (st && st->kind == EntryStat::Kind::File) files.push_back(it->path());
  }
  const stdfs::perms writes = stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write;
  for (const auto &file : files) {
    // Read before the removal, since the link count, device and inode cannot be asked for
    // afterwards.
    auto st = fs::entry_stat(file);
    std::error_code fe;
    stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::add, fe);
    stdfs::remove(file, fe);
    if (!st || st->links < 2) continue;
    stdfs::path rel = file.lexically_relative(folder);
    // Links are made at the same relative path in each backup, so one lookup per sibling folder
    // finds them. Equal device and inode prove that it is the same file and not just an equal
    // name.
    for (const auto &other : stdfs::directory_iterator(folder.parent_path(), fe)) {
      if (other.path() == folder) continue;
      stdfs::path sibling = other.path() / rel;
      auto sib = fs::entry_stat(sibling);
      if (sib && sib->device == st->device && sib->inode == st->inode)
        stdfs::permissions(sibling, writes, stdfs::perm_options::remove, fe);
    }
  }
}

} // namespace

// Tries the plain removal first and changes permissions only if that fails; the second pass then
// takes the remaining folders. A folder that does not exist counts as deleted.
Status delete_snapshot_folder(const stdfs::path &folder) {
  std::error_code ec;
  stdfs::remove_all(folder, ec);
  if (!ec) return {};
  unprotect_files(folder);
  ec.clear();
  stdfs::remove_all(folder, ec);
  if (ec) return err(fs::os_error_text(ec));
  return {};
}

// Under the world's lock a partial folder can only be left from a job that died, so it may go.
void sweep_partials(const stdfs::path &backups) {
  std::error_code ec;
  for (const auto &e : stdfs::directory_iterator(backups, ec)) {
    std::string name = fs::narrow_path(e.path().filename());
    if (name.rfind(kPartialPrefix, 0) == 0) (void)delete_snapshot_folder(e.path());
  }
}

// Folders without a readable, valid record are passed over without an error. The result is oldest
// first, and callers depend on that: take_snapshot takes the last entry as the newest.
std::vector<StoredSnapshot> stored_snapshots(const stdfs::path &backups) {
  std::vector<StoredSnapshot> out;
  std::error_code ec;
  for (const auto &e : stdfs::directory_iterator(backups, ec)) {
    std::string name = fs::narrow_path(e.path().filename());
    if (!is_snapshot_id(name) || !e.is_directory(ec)) continue;
    auto text = fs::read_file(e.path() / kRecordFile);
    if (!text.ok()) continue;
    auto record = parse_record(*text);
    if (!record.ok()) continue;
    out.push_back({name, *record});
  }
  sort_by_time(out);
  return out;
}

Result<SnapshotOutcome> take_snapshot(const SnapshotRequest &req) {
  auto world_stat = fs::entry_stat(req.world);
  if (!world_stat || world_stat->kind != EntryStat::Kind::Folder)
    return err("World folder not found: " + fs::path_text(req.world));
  TRY_STATUS(fs::create_dirs(req.backups));
  // Done before free space is measured, so what a dead job left behind does not count against this
  // one.
  sweep_partials(req.backups);

  auto stored = stored_snapshots(req.backups);
  std::optional<StoredSnapshot> previous;
  if (!stored.empty()) previous = stored.back();
  stdfs::path previous_world = previous ? req.backups / previous->id / kWorldFolder : stdfs::path();
  TRY_ASSIGN(Plan plan, make_plan(req.world, previous, previous_world));

  // A deleted file adds no bytes, so the file count is compared as well: ten files then and nine
  // now need a new backup even though added is 0.
  if (req.reuse_unchanged && previous && previous->record.reason == req.reason &&
      previous->record.pack_version == req.pack_version && plan.added == 0 &&
      plan.files.size() == previous->record.file_count) {
    SnapshotOutcome same;
    same.taken = true;
    same.reused = true;
    same.snapshot = *previous;
    return same;
  }

  FreeSpace free_space = req.free_space ? req.free_space : FreeSpace(fs::free_space);
  TRY_ASSIGN(uint64_t free, free_space(req.backups));
  // Linked files need no room for their content, so only added bytes count. With 5 MiB to add,
  // 5242880 + 1048576 = 6291456 bytes must be free; less gives a skipped outcome, not an error.
  if (free < plan.added + kSpaceMargin) {
    SnapshotOutcome skipped;
    skipped.needed_bytes = plan.added + kSpaceMargin;
    skipped.free_bytes = free;
    return skipped;
  }

  std::string id = unique_id(req.backups, snapshot_id(req.now));
  stdfs::path partial = req.backups / (kPartialPrefix + id + "-" + std::to_string(platform::current_process_id()));
  stdfs::path target = partial / kWorldFolder;
  auto build = [&]() -> Status {
    TRY_STATUS(fs::create_dirs(target));
    for (const auto &d : plan.folders)
      TRY_STATUS(fs::create_dirs(target / d));
    uint64_t done = 0;
    auto last_stop_check = std::chrono::steady_clock::now();
    for (const auto &f : plan.files) {
      auto now = std::chrono::steady_clock::now();
      // Asking may be costly, so it happens at most every 200 ms and only between files: a large
      // file is copied to its end before a stop takes effect.
      if (req.stop && now - last_stop_check > std::chrono::milliseconds(200)) {
        last_stop_check = now;
        if (req.stop()) return err("The backup was stopped: the game started");
      }
      bool linked = false;
      // A link fails when the file has as many names as its file system allows: copy it then.
      if (f.link) linked = fs::hard_link(previous_world / f.rel, target / f.rel).ok();
      if (!linked) TRY_STATUS(fs::copy_file_clone(req.world / f.rel, target / f.rel, {.read_only = true}));
      done += f.size;
      if (req.progress) req.progress(done, plan.total);
    }
    return {};
  };
  SnapshotRecord record;
  // Uses the same req.now as the id, so folder name and record agree on the time.
  record.taken_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(req.now.time_since_epoch()).count();
  record.reason = req.reason;
  record.pack_version = req.pack_version;
  record.size_bytes = plan.total;
  record.added_bytes = plan.added;
  record.file_count = plan.files.size();
  Status built = build();
  // Written last: a folder that has a record also has its files.
  if (built.ok()) built = fs::write_file_atomic(partial / kRecordFile, record_text(record));
  if (built.ok()) {
    std::error_code ec;
    // Both names lie in the same folder, so this one rename makes the finished backup visible.
    stdfs::rename(partial, req.backups / id, ec);
    if (ec) built = err(fs::os_error_text(ec));
  }
  // Failed files, a stop, a failed record or a failed rename all end here, and the partial folder
  // is removed before the error is returned.
  if (!built.ok()) {
    (void)delete_snapshot_folder(partial);
    return err(built.error());
  }
  (void)fs::sync_dir(req.backups);
  SnapshotOutcome out;
  out.taken = true;
  out.snapshot = {id, record};
  return out;
}

} // namespace molvarin::snapshots
