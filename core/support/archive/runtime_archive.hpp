// The archive this platform's Java runtimes come in: tar.gz on Linux (through
// libarchive), zip on Windows (the zip reader). One .cpp per platform.
#pragma once

#include <filesystem>

#include "support/result.hpp"
#include "tar.hpp"

namespace molvarin::archive {

// File name of the downloaded runtime archive ("jre.tar.gz", "jre.zip").
const char *runtime_archive_name();
// Reads the whole archive once to find damage that unpacking would not
// (a cut or corrupted download): "Damaged archive: ...".
Status check_runtime_archive(const std::filesystem::path &archive_path);
// Unpacks every entry below dest under the caller's name rule; links are never created.
Status extract_runtime_archive(const std::filesystem::path &archive_path, const std::filesystem::path &dest,
                               const NameRule &rule);

} // namespace molvarin::archive
