// tar.gz unpacking (Java runtimes on this platform) under a caller's name rule.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::archive {

struct EntryTarget {
  std::string path; // relative, '/'-separated
  bool dir = false;
};

// Turns an entry's raw name into its place below dest, or refuses it.
using NameRule = std::function<Result<EntryTarget>(std::string_view raw_name)>;

// Unpacks every entry into dest: directories with their parents, regular files
// copied in 8 KiB pieces keeping their permission bits (set-id bits dropped).
// Links and special files are skipped: an archive never creates a link.
Status extract_tar_gz(const std::filesystem::path &archive_path, const std::filesystem::path &dest,
                      const NameRule &rule);

// Reads the whole file as gzip and checks every member's CRC-32 and length,
// which unpacking alone does not: a damaged or cut archive is an error
// ("Damaged archive: ...").
Status check_gzip(const std::filesystem::path &archive_path);

} // namespace molvarin::archive
