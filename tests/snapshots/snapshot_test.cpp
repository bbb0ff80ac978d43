// Taking world backups: what is copied, what is linked, what is skipped, and
// what a kill leaves.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "snapshots/world_snapshot.hpp"
#include "testing/temp_env.hpp"
#include "world_fixture.hpp"

namespace molvarin::snapshots {
namespace {

using namespace std::chrono_literals;
using molvarin::testing::read_text;
using molvarin::testing::write_text;
using testing::files_below;
using testing::inode;
using testing::utf8_path;
using testing::write_world;
namespace fsys = std::filesystem;

// Calls take_snapshot directly, without the job layer around it, and checks what reaches the disk.
// Each test writes a world, takes one or more snapshots and compares trees, inodes and records.
// Equal inodes in two backups mean a file was linked, different ones that it was copied. The time
// of a snapshot is passed in, because how close a file's time is to the previous backup decides
// whether size and time are enough to call it unchanged.
class Snapshot : public molvarin::testing::TempAppData {
protected:
  fsys::path world() const { return tmp() / "pack" / "saves" / u8"ワールド 1"; }
  fsys::path backups() const { return tmp() / ".molvarin-backups" / "stable" / u8"ワールド 1"; }

  // Passing now lets a test place a backup in the past or a few seconds ahead without waiting.
  SnapshotOutcome take(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
    SnapshotRequest req;
    req.world = world();
    req.backups = backups();
    req.reason = Reason::Manual;
    req.pack_version = "1.0";
    req.now = now;
    auto r = take_snapshot(req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : SnapshotOutcome{};
  }
  fsys::path copy_of(const SnapshotOutcome &o) const { return backups() / o.snapshot.id / kWorldFolder; }

  // Every file of the world an hour old, so the size and time alone decide.
  void age_world() {
    for (const auto &e : fsys::recursive_directory_iterator(world()))
      if (e.is_regular_file()) testing::set_mtime(e.path(), std::chrono::system_clock::now() - 1h);
  }
};

TEST_F(Snapshot, FirstBackupCopiesEveryFileAndNeverLinksTheLiveWorld) {
  write_world(world());
  auto o = take();
  ASSERT_TRUE(o.taken);
  EXPECT_EQ(files_below(copy_of(o)), files_below(world()));
  uint64_t bytes = 0;
  // The live world must share no inode with the backup, or the game's writes would reach the
  // stored copy. The link count of 1 also rules out a link from anywhere else.
  for (const auto &[rel, content] : files_below(world())) {
    bytes += content.size();
    EXPECT_NE(inode(world() / utf8_path(rel)), inode(copy_of(o) / utf8_path(rel))) << rel;
    EXPECT_EQ(fsys::hard_link_count(world() / utf8_path(rel)), 1u) << rel;
    auto perms = fsys::status(copy_of(o) / utf8_path(rel)).permissions();
    EXPECT_EQ(perms & fsys::perms::owner_write, fsys::perms::none) << rel << " is writable in the backup";
  }
  // With no earlier backup to link to, the bytes added equal the full size.
  EXPECT_EQ(o.snapshot.record.size_bytes, bytes);
  EXPECT_EQ(o.snapshot.record.added_bytes, bytes);
  EXPECT_EQ(o.snapshot.record.file_count, files_below(world()).size());
  auto stored = stored_snapshots(backups());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].record.pack_version, "1.0");
}

TEST_F(Snapshot, OnlyChangedFilesAreNewInodesInTheNextBackup) {
  write_world(world());
  // The files are an hour old and the first backup is dated ten minutes ago, so their times lie
  // well before it and need no comparison by content.
  age_world();
  auto first = take(std::chrono::system_clock::now() - 10min);
  auto before = files_below(world());
  // The size stays at 40000 bytes, so only the new modification time gives this change away.
  write_text(world() / "region" / "r.1.0.mca", testing::random_bytes(40000, 99)); // rewritten, same size
  write_text(world() / "region" / "r.5.5.mca", "new region");
  fsys::remove(world() / "playerdata" / u8"é-player.dat");
  auto second = take();
  ASSERT_TRUE(second.taken);

  EXPECT_EQ(files_below(copy_of(first)), before) << "the older backup changed";
  EXPECT_EQ(files_below(copy_of(second)), files_below(world()));
  for (const auto &[rel, content] : files_below(world())) {
    bool changed = rel == "region/r.1.0.mca" || rel == "region/r.5.5.mca";
    if (changed)
      EXPECT_NE(inode(copy_of(second) / utf8_path(rel)), inode(copy_of(first) / utf8_path(rel))) << rel;
    else
      EXPECT_EQ(inode(copy_of(second) / utf8_path(rel)), inode(copy_of(first) / utf8_path(rel))) << rel;
    EXPECT_NE(inode(copy_of(second) / utf8_path(rel)), inode(world() / utf8_path(rel))) << rel;
  }
  // Only copied files count as added: 40000 bytes for the rewritten region and 10 for "new
  // region". Linked files add nothing, and the deleted one is not subtracted.
  EXPECT_EQ(second.snapshot.record.added_bytes, 40000u + 10u);
}

TEST_F(Snapshot, AFileRewrittenJustAfterABackupWithItsSizeAndTimeIsComparedByContent) {
  write_world(world());
  auto t = std::chrono::system_clock::now();
  fsys::path file = world() / "level.dat";
  // One second before the backup is too close for the time stamp to be relied on: a later write
  // could carry the same one.
  testing::set_mtime(file, t - 1s);
  auto first = take(t);
  // Rewritten within the same clock tick as far as the stamp tells: same size, same time.
  write_text(file, testing::random_bytes(2000, 77));
  // Size (2000 bytes) and time now match the first backup exactly, so a check of those two alone
  // would link the old content.
  testing::set_mtime(file, t - 1s);
  auto second = take(t + 5s);
  EXPECT_EQ(read_text(copy_of(second) / "level.dat"), read_text(file));
  EXPECT_NE(inode(copy_of(second) / "level.dat"), inode(copy_of(first) / "level.dat"));
  // Unchanged files that close to the backup are still shared after the comparison.
  EXPECT_EQ(inode(copy_of(second) / "region/r.0.0.mca"), inode(copy_of(first) / "region/r.0.0.mca"));
}

TEST_F(Snapshot, TooLittleFreeSpaceSkipsTheBackupAndWritesNothing) {
  write_world(world());
  auto before = files_below(world());
  SnapshotRequest req;
  req.world = world();
  req.backups = backups();
  uint64_t asked = 0;
  req.free_space = [&](const fsys::path &) -> Result<uint64_t> {
    ++asked;
    // The files hold about 153,000 bytes, so 50,000 free cannot be enough.
    return uint64_t{50000};
  };
  auto r = take_snapshot(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->taken);
  // Space is asked for once, before any copying, and not file by file.
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(r->free_bytes, 50000u);
  EXPECT_GT(r->needed_bytes, 150000u);
  EXPECT_TRUE(stored_snapshots(backups()).empty());
  // Counts everything but the lock file, so an unfinished folder would show up here even though
  // stored_snapshots does not list it.
  size_t entries = 0;
  for (const auto &e : fsys::directory_iterator(backups()))
    entries += e.path().filename() != ".lock";
  EXPECT_EQ(entries, 0u);
  EXPECT_EQ(files_below(world()), before);
}

#ifndef _WIN32
// The kill needs a forked copy of this process: Linux only.
TEST_F(Snapshot, ABackupKilledHalfwayLeavesNoBackupAndTheNextOneIsWhole) {
  write_world(world());
  auto first = take(std::chrono::system_clock::now() - 1min);
  write_text(world() / "region" / "r.9.9.mca", "changed");
  // One kill comes at the first progress call and one at the fourth, so the partial folder differs
  // in how much it holds. The second round also starts with the first one's remains in place.
  for (int kill_after : {1, 4}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SnapshotRequest req;
      req.world = world();
      req.backups = backups();
      int files = 0;
      req.progress = [&](uint64_t, uint64_t) {
        if (++files == kill_after) ::raise(SIGKILL);
      };
      (void)take_snapshot(req);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails if the child ended normally, which would mean that the kill never happened.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto stored = stored_snapshots(backups());
    ASSERT_EQ(stored.size(), 1u) << "a cut backup counts as one";
    EXPECT_EQ(stored[0].id, first.snapshot.id);
  }
  // The next backup has to clear away both partial folders besides being whole itself.
  auto next = take();
  ASSERT_TRUE(next.taken);
  EXPECT_EQ(files_below(copy_of(next)), files_below(world()));
  for (const auto &e : fsys::directory_iterator(backups()))
    EXPECT_NE(e.path().filename().string().rfind(".partial-", 0), 0u) << "left over: " << e.path();
}
#endif

TEST_F(Snapshot, AStopRequestAbandonsTheBackup) {
  write_world(world());
  for (int i = 0; i < 200; ++i)
    write_text(world() / "many" / (std::to_string(i) + ".dat"), std::string(20000, 'x'));
  SnapshotRequest req;
  req.world = world();
  req.backups = backups();
  req.stop = [] { return true; };
  // Slows the copy, so that the stop request is noticed before the 200 extra files are done.
  req.progress = [](uint64_t, uint64_t) { std::this_thread::sleep_for(2ms); };
  auto r = take_snapshot(req);
  // A stop is an error, unlike a lack of space, which gives an ok result with taken false.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The backup was stopped: the game started");
  EXPECT_TRUE(stored_snapshots(backups()).empty());
}

} // namespace
} // namespace molvarin::snapshots
