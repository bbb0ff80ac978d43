// The world backup jobs: refused while the game runs, restore by swap, what a
// kill during a restore leaves, pruning, and what the page is told.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "snapshots/world_backups.hpp"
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

// Runs the world backup jobs on a real folder tree under a temporary app data folder and compares
// whole trees before and after. The fixture puts the live world in pack/saves/World, and the jobs
// keep its backups beside the pack, under .molvarin-backups/stable/World. A test writes a world,
// backs it up, changes it and runs the job in question, then reads both the world and the stored
// copies. The game counts as running through a lock on session.lock or through the game probe,
// which is state shared by the tests and so is cleared after each one.
class Backups : public molvarin::testing::TempAppData {
protected:
  // The probe outlives the fixture object, so it goes before the base class tears down; otherwise
  // a test that left it answering true would make the next test's jobs refuse.
  void TearDown() override {
    set_game_probe(nullptr);
    TempAppData::TearDown();
  }
  Target target() const { return {tmp() / "pack", "stable", "1.0"}; }
  fsys::path world() const { return tmp() / "pack" / "saves" / "World"; }

  // EXPECT does not end the test, so a failed job yields an empty snapshot here instead of reading
  // the value of a failed result. Tests that need a skipped or failed job call back_up_world
  // themselves.
  StoredSnapshot backup(Reason reason = Reason::Manual) {
    auto r = back_up_world(target(), "World", reason);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.ok() && r->taken);
    return r.ok() ? r->snapshot : StoredSnapshot{};
  }
  // The id folder holds the record's copy of the world one level down, so the parent of this path
  // is the whole snapshot.
  fsys::path copy_of(const StoredSnapshot &s) const { return world_backups(target(), "World") / s.id / kWorldFolder; }
};

#ifdef _WIN32
// Holds a lock on a file as the game holds session.lock (Java's FileChannel.lock:
// LockFileEx over the first 2^63 - 1 bytes). Windows locks belong to a handle,
// not a process, so one held here through a handle of its own is seen like the
// game's.
class LockHolder {
public:
  // The file has to exist already (OPEN_EXISTING), so write_world comes first. All three sharing
  // modes are granted, which leaves the byte-range lock as the only thing that stands in a job's
  // way.
  explicit LockHolder(const fsys::path &file) {
    h_ = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h_, INVALID_HANDLE_VALUE);
    // A zeroed OVERLAPPED starts the range at byte 0. The length is given in two halves, low
    // MAXDWORD and high 0x7FFFFFFF, which together make 2^63 - 1. With LOCKFILE_FAIL_IMMEDIATELY a
    // lock held elsewhere fails the test instead of hanging it.
    OVERLAPPED ov{};
    EXPECT_TRUE(::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, 0x7FFFFFFF, &ov));
  }
  // Closing the handle releases the lock, so the end of the holder's scope stands for the game's
  // exit.
  ~LockHolder() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};
#else
// Holds a record lock on a file from another process, as the game holds session.lock.
class LockHolder {
public:
  // POSIX record locks belong to a process and never conflict within it, so a lock taken by the
  // test itself would go unseen by the job under test. A forked child holds it instead.
  explicit LockHolder(const fsys::path &file) {
    // The pipe tells the parent when the lock is held: the child writes one byte only after fcntl
    // succeeds. Without it the test could run its job before the child has locked anything.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(file.c_str(), O_RDWR);
      // Zeroed start and length mean from byte 0 to the end of the file, however long it grows.
      struct flock l {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      // F_SETLK returns at once if the lock is taken. The child then exits without writing, and
      // the parent's read gives 0 because it has closed its own write end.
      if (fd < 0 || ::fcntl(fd, F_SETLK, &l) != 0) ::_exit(1);
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
  }
  // The child waits in pause() until killed. Waiting for it afterwards both reaps it and makes
  // sure that the lock is gone when the destructor returns.
  ~LockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

private:
  pid_t pid_ = -1;
};
#endif

TEST_F(Backups, RefusedWhileTheGameRunsOrHoldsTheWorld) {
  write_world(world());
  auto first = backup();
  {
    // The block limits the lock's life: both jobs run while it is held, and the check after the
    // block sees it released.
    LockHolder game(world() / "session.lock");
    EXPECT_TRUE(world_in_use(world()));
    auto r = back_up_world(target(), "World", Reason::Manual);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cannot back up a world while the game is running");
    auto restored = restore_world(target(), "World", first.id);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), "Cannot restore a world while the game is running");
  }
  EXPECT_FALSE(world_in_use(world()));
  // No lock is held now, so the refusals below come from the probe alone. Either sign of a running
  // game is enough.
  set_game_probe([] { return true; });
  EXPECT_EQ(back_up_world(target(), "World", Reason::Manual).error(),
            "Cannot back up a world while the game is running");
  EXPECT_EQ(restore_world(target(), "World", first.id).error(), "Cannot restore a world while the game is running");
  // Still only the first backup: the refused jobs, the restore's safety backup included, stored
  // nothing.
  EXPECT_EQ(stored_snapshots(world_backups(target(), "World")).size(), 1u);
  set_game_probe([] { return false; });
  EXPECT_TRUE(back_up_world(target(), "World", Reason::Manual).ok());
}

TEST_F(Backups, RestorePutsTheBackupBackAndKeepsTheStateItReplaced) {
  write_world(world());
  auto chosen = backup();
  auto original = files_below(world());
  // One file is overwritten and one added. The added one shows that a restore replaces the folder
  // as a whole: copying the backup over the world would leave r.7.7.mca behind and fail the
  // comparison.
  write_text(world() / "region" / "r.0.0.mca", "overwritten by the game");
  write_text(world() / "region" / "r.7.7.mca", "a new region");
  auto changed = files_below(world());

  auto r = restore_world(target(), "World", chosen.id);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(files_below(world()), original);
  // The returned optional holds the safety backup made of the world as it was just before the
  // restore, so the player can go back on the choice.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->record.reason, Reason::Restore);
  EXPECT_EQ(files_below(copy_of(**r)), changed);
  // The restored files must be copies. If they shared inodes with the backup, the game's next
  // write in place would change the backup too. Backup files are also read-only, so the copies
  // need their write permission back or the game could not save.
  for (const auto &[rel, content] : original) {
    EXPECT_NE(inode(world() / utf8_path(rel)), inode(copy_of(chosen) / utf8_path(rel)))
        << rel << " is linked to the backup";
    auto perms = fsys::status(world() / utf8_path(rel)).permissions();
    EXPECT_NE(perms & fsys::perms::owner_write, fsys::perms::none) << rel;
  }
  EXPECT_FALSE(fsys::exists(tmp() / "pack" / ".molvarin-restore"));
  // The chosen backup itself is untouched.
  EXPECT_EQ(files_below(copy_of(chosen)), original);
}

// With no live world there is no state to keep, so the restore succeeds with an empty optional
// instead of a safety backup.
TEST_F(Backups, RestoreBringsBackADeletedWorld) {
  write_world(world());
  auto chosen = backup();
  auto original = files_below(world());
  fsys::remove_all(world());
  auto r = restore_world(target(), "World", chosen.id);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(files_below(world()), original);
}

#ifndef _WIN32
// The kill needs a forked copy of this process: Linux only.
TEST_F(Backups, AKillDuringARestoreLeavesOneWholeWorld) {
  write_world(world());
  auto chosen = backup();
  auto original = files_below(world());
  write_text(world() / "region" / "r.0.0.mca", "newer");
  auto newer = files_below(world());
  // The points follow the restore's order: in the middle of copying, after the copy and after the
  // swap. The world must be the newer one up to the swap and the backup's one from then on, never
  // a mix.
  for (std::string point : {"copy", "copied", "swapped"}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs the restore and dies in it. If the point is never reached it leaves through
    // _exit, so that it does not go on to run the rest of the tests as a second copy.
    if (child == 0) {
      JobOptions options;
      int files = 0;
      if (point == "copy")
        options.progress = [&](uint64_t, uint64_t) {
          // The third progress call falls while the copy is still under way, so the restore folder
          // holds only part of the world.
          if (++files == 3) ::raise(SIGKILL);
        };
      options.after_restore_step = [&](std::string_view step) -> Status {
        if (step == point) ::raise(SIGKILL);
        return {};
      };
      (void)restore_world(target(), "World", chosen.id, options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that finished its restore has exited with 0, so this also proves that the named
    // point exists and was reached.
    ASSERT_TRUE(WIFSIGNALED(status)) << point;
    auto now = files_below(world());
    if (point == "swapped")
      EXPECT_EQ(now, original) << point;
    else
      EXPECT_EQ(now, newer) << point;
    // The next job tidies what was left; the world stays as it is.
    recover_restores(tmp() / "pack");
    EXPECT_FALSE(fsys::exists(tmp() / "pack" / ".molvarin-restore")) << point;
    EXPECT_EQ(files_below(world()), now) << point;
    // Makes the world the newer one again, the state that each round starts from.
    if (point == "swapped") write_text(world() / "region" / "r.0.0.mca", "newer");
  }
}
#endif

TEST_F(Backups, AWorldMovedAsideByAKilledRestoreComesBack) {
  // Where the file system cannot swap, the live world is renamed aside first.
  write_world(world());
  auto original = files_below(world());
  // Builds by hand what such a kill leaves: the whole world under old, an unfinished copy under
  // new and nothing in saves.
  fsys::create_directories(tmp() / "pack" / ".molvarin-restore" / "old");
  fsys::create_directories(tmp() / "pack" / ".molvarin-restore" / "new" / "World" / "region");
  fsys::rename(world(), tmp() / "pack" / ".molvarin-restore" / "old" / "World");
  // Recovery has to choose old over new. The copy under new holds only an empty region folder, so
  // taking it would fail the comparison below.
  recover_restores(tmp() / "pack");
  EXPECT_EQ(files_below(world()), original);
  EXPECT_FALSE(fsys::exists(tmp() / "pack" / ".molvarin-restore"));
}

TEST_F(Backups, PruningKeepsTheLastTenAndThoseBeforeTheLastUpdates) {
  // Backups on exit are off and the last 2 update backups are kept. The tests ask for each backup
  // directly, so the first value does not matter here.
  ASSERT_TRUE(save_backup_settings({false, 2}).ok());
  write_world(world());
  std::vector<StoredSnapshot> updates;
  // Each backup gets a different level.dat, so that none is answered with an earlier one and the
  // text tells later which backup it is.
  for (int i = 0; i < 3; ++i) {
    write_text(world() / "level.dat", "update " + std::to_string(i));
    updates.push_back(backup(Reason::Update));
  }
  for (int i = 0; i < 12; ++i) {
    write_text(world() / "level.dat", "play " + std::to_string(i));
    backup(Reason::Exit);
  }
  auto stored = stored_snapshots(world_backups(target(), "World"));
  // 3 + 12 = 15 backups were made. The last ten are exits 2 to 11, and updates 1 and 2 stay by
  // their own rule, which makes 12. Update 0 and exits 0 and 1 are gone.
  ASSERT_EQ(stored.size(), 12u);
  EXPECT_EQ(stored[0].id, updates[1].id);
  EXPECT_EQ(stored[1].id, updates[2].id);
  EXPECT_EQ(read_text(copy_of(updates[1]) / "level.dat"), "update 1");
  for (size_t i = 2; i < stored.size(); ++i)
    EXPECT_EQ(stored[i].record.reason, Reason::Exit);
}

TEST_F(Backups, ASkippedBackupIsNotedForThePageUntilOneIsTaken) {
  write_world(world());
  JobOptions tight;
  // Stands in for the disk query: 1000 bytes free against a world of about 153,000.
  tight.free_space = [](const fsys::path &) -> Result<uint64_t> { return uint64_t{1000}; };
  auto r = back_up_world(target(), "World", Reason::Update, tight);
  // Too little space is not an error: the result is ok with taken false, so a caller has to look
  // at both.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->taken);
  auto listed = list_worlds(target());
  ASSERT_EQ(listed["worlds"].size(), 1u);
  EXPECT_EQ(listed["worlds"][0]["name"], "World");
  // The skip is remembered outside the job's result, since list_worlds is a separate call that
  // gets only the target.
  EXPECT_EQ(listed["worlds"][0]["lastSkip"]["freeBytes"], 1000);
  EXPECT_TRUE(listed["worlds"][0]["snapshots"].empty());
  EXPECT_NE(read_text(data_dir() / "logs" / "launcher.log").find("World backup skipped for "), std::string::npos);

  auto taken = backup();
  listed = list_worlds(target());
  // A backup that succeeds clears the note, so the page does not go on warning about a skip that
  // has been made good.
  EXPECT_TRUE(listed["worlds"][0]["lastSkip"].is_null());
  ASSERT_EQ(listed["worlds"][0]["snapshots"].size(), 1u);
  EXPECT_EQ(listed["worlds"][0]["snapshots"][0]["id"], taken.id);
  EXPECT_EQ(listed["worlds"][0]["snapshots"][0]["packVersion"], "1.0");
}

TEST_F(Backups, ADeletedWorldIsStillListedWithItsBackups) {
  write_world(world());
  // Other has a live folder but no backup, and World will have a backup but no live folder. Both
  // being listed shows that the list joins the two places.
  write_world(tmp() / "pack" / "saves" / "Other", 5);
  backup();
  fsys::remove_all(world());
  auto listed = list_worlds(target());
  ASSERT_EQ(listed["worlds"].size(), 2u);
  EXPECT_EQ(listed["worlds"][0]["name"], "Other");
  EXPECT_EQ(listed["worlds"][1]["name"], "World");
  EXPECT_FALSE(listed["worlds"][1]["live"]);
  EXPECT_EQ(listed["worlds"][1]["snapshots"].size(), 1u);
}

TEST_F(Backups, NamesThatLeaveTheirFolderAreRefused) {
  write_world(world());
  auto s = backup();
  // Each name is tried both as a world and as a snapshot id, because both become parts of a path.
  // An empty one would name the parent folder itself, and .lock is the name of a file the backup
  // folder keeps for itself.
  for (const char *bad : {"..", "../pack", "a/b", "", ".lock"}) {
    EXPECT_FALSE(back_up_world(target(), bad, Reason::Manual).ok()) << bad;
    EXPECT_FALSE(restore_world(target(), bad, s.id).ok()) << bad;
    EXPECT_FALSE(restore_world(target(), "World", bad).ok()) << bad;
    EXPECT_FALSE(delete_world_snapshot(target(), "World", bad).ok()) << bad;
  }
  // A well-formed id that matches nothing gets its own message, unlike a name that is refused for
  // its form.
  EXPECT_EQ(delete_world_snapshot(target(), "World", "2000-01-01T00-00-00.000Z").error(),
            "Snapshot not found: 2000-01-01T00-00-00.000Z");
  auto deleted = delete_world_snapshot(target(), "World", s.id);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_TRUE(stored_snapshots(world_backups(target(), "World")).empty());
}

// Backup files are read-only (Windows deletes no such file), and the next
// backup links the unchanged ones: deleting the first keeps the second whole
// and still read-only.
TEST_F(Backups, DeletingABackupKeepsTheFilesTheNextOneLinks) {
  write_world(world());
  auto first = backup();
  // Only level.dat differs, so the second backup shares every other file with the first.
  write_text(world() / "level.dat", "changed");
  auto second = backup();
  const auto kept = files_below(copy_of(second));
  ASSERT_TRUE(delete_world_snapshot(target(), "World", first.id).ok());
  EXPECT_FALSE(fsys::exists(copy_of(first).parent_path()));
  EXPECT_EQ(files_below(copy_of(second)), kept);
  // The read-only mark belongs to the file, not to one of its links. If deleting the first backup
  // lifts the mark to remove a name, the second backup loses it too unless it is set again.
  for (const auto &[rel, bytes] : kept)
    EXPECT_EQ(fsys::status(copy_of(second) / utf8_path(rel)).permissions() & fsys::perms::owner_write,
              fsys::perms::none)
        << rel << " is writable in the backup";
  auto deleted = delete_world_snapshot(target(), "World", second.id);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_TRUE(stored_snapshots(world_backups(target(), "World")).empty());
}

// World names are the player's own, often not ASCII: they are UTF-8 text,
// never the C runtime's code page (Windows).
TEST_F(Backups, AWorldWithANonAsciiNameIsBackedUpListedRestoredAndDeleted) {
  // The name is kept twice: as UTF-8 bytes for the job calls and the JSON, and as a u8 path for
  // the disk. Building the path from the plain string would go through the code page on Windows.
  const std::string name = "ワールド 1";
  const fsys::path live = tmp() / "pack" / "saves" / u8"ワールド 1";
  write_world(live);
  const auto before = files_below(live);
  auto r = back_up_world(target(), name, Reason::Manual);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->taken);
  const std::string id = r->snapshot.id;
  EXPECT_TRUE(fsys::exists(tmp() / ".molvarin-backups" / "stable" / u8"ワールド 1" / id));
  auto listed = list_worlds(target());
  ASSERT_EQ(listed["worlds"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["worlds"][0]["name"], name);
  EXPECT_EQ(listed["worlds"][0]["snapshots"].size(), 1u);

  write_text(live / "level.dat", "changed");
  auto restored = restore_world(target(), name, id);
  ASSERT_TRUE(restored.ok()) << restored.error();
  auto after = files_below(live);
  // Collects each file with a mark where it is new or differs, so that a failure names the files
  // instead of printing their bytes.
  std::string names;
  for (const auto &[rel, bytes] : after)
    names += rel + (before.count(rel) && before.at(rel) == bytes ? " " : " (differs) ");
  EXPECT_TRUE(after == before) << names;
  ASSERT_TRUE(delete_world_snapshot(target(), name, id).ok());
  EXPECT_EQ(stored_snapshots(world_backups(target(), name)).size(), 1u) << "the restore's safety backup is kept";
}

TEST_F(Backups, SettingsHaveDefaultsAndRefuseWrongTypes) {
  auto d = load_backup_settings();
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_FALSE(d->snapshot_on_exit);
  EXPECT_EQ(d->keep_update_snapshots, 3u);
  ASSERT_TRUE(save_backup_settings({true, 5}).ok());
  // The text is compared exactly, so a change of key order or spacing in the stored file fails
  // here.
  EXPECT_EQ(read_text(data_dir() / "config" / "world_backups.json"),
            R"({"snapshot_on_exit":true,"keep_update_snapshots":5})");
  EXPECT_TRUE(load_backup_settings()->snapshot_on_exit);
  // The cases are a string for a flag, a count below zero, a count of 101, and a list in place of
  // an object.
  for (const char *bad :
       {R"({"snapshot_on_exit":"yes"})", R"({"keep_update_snapshots":-1})", R"({"keep_update_snapshots":101})", "[]"})
    EXPECT_FALSE(parse_backup_settings(bad).ok()) << bad;
}

} // namespace
} // namespace molvarin::snapshots

namespace molvarin::snapshots {
namespace {

TEST_F(Backups, AGameExitBacksUpTheInstanceItRanInOnlyWhenAskedTo) {
  store::LauncherConfig c;
  // The settings name only the main folder, pack. The job gets just the folder the game ran in,
  // pack-event, and has to work out from these settings that it is the event channel at version
  // ev-3.
  c.install_path = (tmp() / "pack").string();
  c.modpack_version_event = "ev-3";
  ASSERT_TRUE(store::store_settings(c).ok());
  fsys::path event = tmp() / "pack-event";
  write_world(event / "saves" / "World");
  Target t{event, "event", "ev-3"};

  // Backups on exit are off by default, so this call must store nothing.
  back_up_after_exit(event);
  EXPECT_TRUE(stored_snapshots(world_backups(t, "World")).empty());
  ASSERT_TRUE(save_backup_settings({true, 3}).ok());
  back_up_after_exit(event);
  auto stored = stored_snapshots(world_backups(t, "World"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].record.reason, Reason::Exit);
  EXPECT_EQ(stored[0].record.pack_version, "ev-3");
  EXPECT_TRUE(fsys::exists(tmp() / ".molvarin-backups" / "event" / "World" / stored[0].id / "world" / "level.dat"));
}

} // namespace
} // namespace molvarin::snapshots

namespace molvarin::snapshots {
namespace {

TEST_F(Backups, TheOldestKeptBackupCanBeRestoredThoughItsSafetyBackupMakesOneTooMany) {
  write_world(world());
  std::vector<StoredSnapshot> made;
  // Fills the store to its limit, so the safety backup made by the restore is one too many and the
  // oldest, the very one being restored, is next to be pruned.
  for (size_t i = 0; i < kKeepLast; ++i) {
    write_text(world() / "level.dat", "state " + std::to_string(i));
    made.push_back(backup());
  }
  write_text(world() / "level.dat", "latest");
  auto r = restore_world(target(), "World", made.front().id);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(world() / "level.dat"), "state 0");
  auto stored = stored_snapshots(world_backups(target(), "World"));
  // kKeepLast + 1 backups were made and one has gone. The restore still gave back "state 0", so
  // pruning did not take the chosen backup before it was read.
  EXPECT_EQ(stored.size(), kKeepLast);
  EXPECT_EQ(stored.back().id, (*r)->id);
  EXPECT_EQ(read_text(copy_of(stored.back()) / "level.dat"), "latest");
}

} // namespace
} // namespace molvarin::snapshots

namespace molvarin::snapshots {
namespace {

TEST_F(Backups, AnUpdateTriedAgainOnAnUnchangedWorldAddsNoBackup) {
  write_world(world());
  auto first = back_up_world(target(), "World", Reason::Update);
  auto again = back_up_world(target(), "World", Reason::Update);
  ASSERT_TRUE(first.ok() && again.ok());
  // A reused backup still counts as taken: the caller may go on with the update, since the world
  // as it stands is stored.
  EXPECT_TRUE(again->taken);
  EXPECT_TRUE(again->reused);
  EXPECT_EQ(again->snapshot.id, first->snapshot.id);
  EXPECT_EQ(stored_snapshots(world_backups(target(), "World")).size(), 1u);

  // A change, another version or another reason each make a backup of their own.
  write_text(world() / "level.dat", "played on");
  EXPECT_FALSE(back_up_world(target(), "World", Reason::Update)->reused);
  Target newer = target();
  newer.pack_version = "1.1";
  EXPECT_FALSE(back_up_world(newer, "World", Reason::Update)->reused);
  EXPECT_FALSE(back_up_world(newer, "World", Reason::Manual)->reused);
  // Nothing in the world has changed since the update backup of 1.1, but a manual one was made in
  // between. Reuse looks at the latest backup, not at any earlier match.
  EXPECT_FALSE(back_up_world(newer, "World", Reason::Update)->reused);
  fsys::remove(world() / "playerdata" / u8"é-player.dat");
  EXPECT_FALSE(back_up_world(newer, "World", Reason::Update)->reused) << "a deleted file is a change";
  // The first backup and the five that were not reused make 6; the second call added none.
  EXPECT_EQ(stored_snapshots(world_backups(target(), "World")).size(), 6u);
}

} // namespace
} // namespace molvarin::snapshots
