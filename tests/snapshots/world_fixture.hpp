// A world folder as the game leaves it: level.dat, region files, nested
// folders, a non-ASCII name, and helpers that read a tree back.
#pragma once

#include <filesystem>
#include <string>

#include "support/files/file_copy.hpp"
#include "testing/file_tree.hpp"
#include "testing/random_bytes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::snapshots::testing {

namespace fsys = std::filesystem;

using molvarin::testing::files_below;
using molvarin::testing::random_bytes;
using molvarin::testing::utf8_path;

inline void write_world(const fsys::path &world, unsigned seed = 1) {
  using molvarin::testing::write_text;
  fsys::create_directories(world);
  write_text(world / "level.dat", random_bytes(2000, seed));
  write_text(world / "session.lock", "\xe2\x98\x83");
  for (int x = 0; x < 3; ++x)
    write_text(world / "region" / ("r." + std::to_string(x) + ".0.mca"), random_bytes(40000, seed + 10 + x));
  write_text(world / "DIM-1" / "region" / "r.0.0.mca", random_bytes(30000, seed + 20));
  write_text(world / "data" / u8"村の記録" / u8"地図_0.dat", random_bytes(500, seed + 30));
  write_text(world / "playerdata" / u8"é-player.dat", random_bytes(700, seed + 40));
}

// The file's identity on its file system (0 when it cannot be read).
inline uint64_t inode(const fsys::path &p) {
  auto st = fs::entry_stat(p);
  return st ? st->inode : 0;
}

// Sets a file's modification time (seconds since the epoch).
inline void set_mtime(const fsys::path &p, std::chrono::system_clock::time_point t) {
  fsys::last_write_time(p, std::chrono::file_clock::from_sys(t));
}

} // namespace molvarin::snapshots::testing
