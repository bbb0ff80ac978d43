// Copies, links and swaps for world backups: a reflink clone where the file
// system offers one, hard links between backups, an atomic swap of two
// folders, and whether the game holds a world's lock file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/result.hpp"

namespace molvarin::fs {

enum class CopyMethod { Clone, Bytes };

struct CopyFileOptions {
  // Takes the write bits away from the copy (a backup nobody may change in place).
  bool read_only = false;
  // Gives the owner the write bit (a file the game will write again).
  bool owner_writable = false;
};

// Copies the regular file src to dst, which must not exist yet: shares the
// blocks (FICLONE) where the file system can, else copies the bytes. The copy
// keeps the modification time and the permission bits (changed as asked).
// A failed copy leaves no dst behind.
Result<CopyMethod> copy_file_clone(const std::filesystem::path &src, const std::filesystem::path &dst,
                                   CopyFileOptions options = {});

// A second name for an existing file (both on one file system).
Status hard_link(const std::filesystem::path &existing, const std::filesystem::path &link);

// Swaps two existing paths in one step. False, with nothing changed, when the
// file system cannot (the caller then falls back to two renames).
Result<bool> exchange_paths(const std::filesystem::path &a, const std::filesystem::path &b);

// Size, modification time (nanoseconds since the epoch) and identity of a
// path, without following a symbolic link at it.
struct EntryStat {
  enum class Kind { File, Folder, Other } kind = Kind::Other;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t links = 0;
};
std::optional<EntryStat> entry_stat(const std::filesystem::path &p);

// Whether another process holds a lock on the file (a record lock, as Java
// takes, or a whole-file lock). False when the file does not exist.
Result<bool> locked_by_other(const std::filesystem::path &file);

} // namespace molvarin::fs
