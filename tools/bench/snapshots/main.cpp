// World backup benchmark: a world of region files (default 2 GiB in 1,500 files)
// in a temporary folder on the disk of --dir, timed against `cp -a` of the same
// folder, then a backup with nothing changed, one with 5 % of the files
// rewritten (against copying those files alone), and a restore.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "snapshots/world_backups.hpp"
#include "support/files/file_lock.hpp"

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace molvarin;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Ends the whole program when a command fails, so no figure is ever worked out from a copy or sync
// that did not succeed.
void run(const std::string &command) {
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
}

// Bytes this process handed to write calls so far (/proc/self/io "wchar").
uint64_t written_bytes() {
  // Each line is a name with its colon and a number, so the two reads split it and the colon stays
  // part of the key. Where the file cannot be read the result is 0.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

std::string quoted(const sfs::path &p) { return "'" + p.string() + "'"; }

// Fills a file with fresh random words, which leave compression nothing to gain. An existing file
// is replaced, which is how main makes changed files of unchanged size.
void write_random(const sfs::path &p, uint64_t size, std::mt19937_64 &gen) {
  sfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(8192);
  for (uint64_t left = size; left > 0;) {
    for (auto &w : block)
      w = gen();
    // The block is 64 KiB and the last write is cut to the remainder. With the defaults a file has
    // 1,431,655 bytes: 21 full blocks and then 55,399 bytes.
    uint64_t n = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Spreads the files over four folders in turn. File 9 becomes DIM-1/region/r.2.2.mca, from 9 % 4 =
// 1, 9 / 4 = 2 and 9 % 7 = 2. The folder and the first number already identify i, so no two files
// share a path.
sfs::path region_file(const sfs::path &world, int i) {
  static const char *dims[] = {"region", "DIM-1/region", "DIM1/region", "entities"};
  return world / dims[i % 4] / ("r." + std::to_string(i / 4) + "." + std::to_string(i % 7) + ".mca");
}

// Seconds of `what`, a sync included, so no case pays for the writeback of another.
template <class F> double timed(F what) {
  run("sync");
  auto t = Clock::now();
  what();
  run("sync");
  return seconds_since(t);
}

} // namespace

int main(int argc, char **argv) {
  uint64_t size_mib = 2048;
  int files = 1500;
  sfs::path dir = sfs::current_path();
  // Arguments are read in pairs of name and value. An unknown pair is skipped, and so is a last
  // name without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--size-mib")
      size_mib = std::stoull(argv[i + 1]);
    else if (a == "--files")
      files = std::stoi(argv[i + 1]);
    else if (a == "--dir")
      dir = argv[i + 1];
  }
  // Made absolute because one of the copy commands below changes folder first, where a relative
  // path would point elsewhere.
  sfs::path root = sfs::absolute(dir) / ("bench-snapshots-" + std::to_string(::getpid()));
  sfs::path instance = root / "pack";
  sfs::path world = instance / "saves" / "World";
  ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  // The division rounds down, so the world can be a few bytes short of the size asked for.
  uint64_t each = size_mib * 1024 * 1024 / static_cast<uint64_t>(files);
  std::mt19937_64 gen(42);
  std::cout << "world: " << files << " files, " << size_mib << " MiB, in " << root << "\n";
  for (int i = 0; i < files; ++i)
    write_random(region_file(world, i), each, gen);
  write_random(world / "level.dat", 4096, gen);
  // An hour old: the size and time alone tell unchanged files.
  auto old = sfs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto &e : sfs::recursive_directory_iterator(world))
    if (e.is_regular_file()) sfs::last_write_time(e.path(), old);

  snapshots::Target target{instance, "stable", "bench"};
  // Takes one timed backup, prints its line and returns the seconds. A backup that reports success
  // but was not taken ends the program too, since its time would say nothing.
  auto backup = [&](const char *what) {
    // This counter covers the bench process alone; the cp and sync commands run as children and do
    // not add to it.
    uint64_t before = written_bytes();
    uint64_t free_before = *molvarin::fs::free_space(root);
    snapshots::StoredSnapshot made;
    double s = timed([&] {
      auto r = snapshots::back_up_world(target, "World", snapshots::Reason::Manual);
      if (!r.ok() || !r->taken) {
        std::cerr << what << ": " << (r.ok() ? "not taken" : r.error()) << "\n";
        std::exit(1);
      }
      made = r->snapshot;
    });
    uint64_t wrote = written_bytes() - before;
    // Signed, because free space may also grow in the meantime. It is a figure for the whole disk,
    // so other programs writing to it show up here. The sync that ends timed() has run by now.
    int64_t used = static_cast<int64_t>(free_before) - static_cast<int64_t>(*molvarin::fs::free_space(root));
    std::printf("%-28s %8.3f s  written %10.1f KiB  disk used %10.1f MiB  added %8.1f MiB\n", what, s,
                static_cast<double>(wrote) / 1024, static_cast<double>(used) / (1024 * 1024),
                static_cast<double>(made.record.added_bytes) / (1024 * 1024));
    return s;
  };

  double cp = timed([&] { run("cp -a " + quoted(world) + " " + quoted(root / "cp-copy")); });
  // Removed outside the timing and before the first backup reads the free space, so the copy
  // affects neither figure.
  sfs::remove_all(root / "cp-copy");
  std::printf("%-28s %8.3f s\n", "cp -a of the world", cp);
  double first = backup("first backup");
  // Nothing may write to the world between these two backups, or this one would no longer measure
  // the unchanged case.
  double unchanged = backup("nothing changed");

  std::vector<int> changed;
  // Every twentieth file: 0, 20, 40 and so on, 75 of 1,500. These numbers all divide by four, so
  // the changed files all lie in the first folder, "region".
  for (int i = 0; i < files; i += 20)
    changed.push_back(i); // 5 %
  // The sizes stay as they were; the contents and the modification time, now current instead of an
  // hour old, are what differ.
  for (int i : changed)
    write_random(region_file(world, i), each, gen);
  std::string list;
  // Paths relative to the world, because the command runs from there and --parents rebuilds them
  // below the target folder.
  for (int i : changed)
    list += " " + quoted(region_file(world, i).lexically_relative(world));
  // cp --parents needs an existing target folder; making it here keeps that out of the timing.
  sfs::create_directories(root / "cp-changed");
  double cp_changed =
      timed([&] { run("cd " + quoted(world) + " && cp -a --parents" + list + " " + quoted(root / "cp-changed")); });
  sfs::remove_all(root / "cp-changed");
  std::printf("%-28s %8.3f s  (%zu files)\n", "cp -a of the changed files", cp_changed, changed.size());
  double five = backup("5 % changed");

  // The restore beyond its safety backup: the safety backup of an unchanged world, then the rest.
  auto stored = snapshots::stored_snapshots(snapshots::world_backups(target, "World"));
  snapshots::RestoreRequest req{instance, "World", snapshots::world_backups(target, "World") / stored.front().id};
  double restore = timed([&] {
    if (auto s = snapshots::restore_snapshot(req); !s.ok()) {
      std::cerr << "restore: " << s.error() << "\n";
      std::exit(1);
    }
  });
  std::printf("%-28s %8.3f s\n", "restore (without safety)", restore);

  // The targets are only printed for the reader: a missed one does not change the exit status. A
  // first backup of 2.2 s against a copy of 2.0 s gives 1.10 and just meets its target.
  std::printf("\nfirst backup / cp -a        %6.2f  (target <= 1.1)\n", first / cp);
  std::printf("nothing changed             %6.3f s (target < 1 s, < 1 MiB written)\n", unchanged);
  std::printf("5 %% changed / cp of those   %6.2f  (target <= 1.2)\n", five / cp_changed);
  std::printf("restore                     %6.3f s (target < 1 s)\n", restore);
  sfs::remove_all(root);
  return 0;
}
