// tar.gz unpacking (Java runtimes on this platform) under the entry-name rule.
#pragma once

#include <filesystem>

#include "result.hpp"

namespace molvarin::archive {

// Unpacks every entry into dest: directories with their parents, regular files
// copied in 8 KiB pieces keeping their permission bits (set-id bits dropped).
// Links and special files are skipped: an archive never creates a link.
Status extract_tar_gz(const std::filesystem::path &archive_path, const std::filesystem::path &dest);

} // namespace molvarin::archive
