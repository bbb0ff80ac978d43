// What a path names, as the system walks it: the kind of entry found (links
// not followed), the real folder behind links and "..", and whether two paths
// lie on one file system (where a rename can move between them).
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/result.hpp"

namespace molvarin::fs {

enum class EntryKind {
  Missing,   // nothing there
  File,      // a regular file
  Directory, // a folder
  Link,      // a symbolic link (or, on Windows, another reparse point)
  Other,     // a device, pipe or socket, or something that cannot be examined
};

// The entry at p itself (a link is a Link, whatever it points to).
EntryKind entry_kind(const std::filesystem::path &p);

// The absolute path the system reaches when it opens p: links and ".." of the
// part that exists are resolved as the system walks them, the rest appended.
// A link to a missing entry resolves to that entry when the folder above it
// exists; otherwise (a drive not there) it is an error naming the link.
Result<std::filesystem::path> resolve_path(const std::filesystem::path &p);

// Whether a and b (both existing, links followed) are on one file system.
Result<bool> same_file_system(const std::filesystem::path &a, const std::filesystem::path &b);

// Cuts the regular file at p to size (never through a link, never longer).
Status cut_file(const std::filesystem::path &p, uint64_t size);

} // namespace molvarin::fs
