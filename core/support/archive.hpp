// tar.gz unpacking (Java runtimes on this platform) under a caller's name rule.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "result.hpp"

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

} // namespace molvarin::archive
