/*
 * Meets this platform's part of the runtime archive interface by passing the check to the gzip
 * reader and the unpacking to the tar reader.
 */
#include "runtime_archive.hpp"

namespace molvarin::archive {

const char *runtime_archive_name() { return "jre.tar.gz"; }

Status check_runtime_archive(const std::filesystem::path &archive_path) { return check_gzip(archive_path); }

Status extract_runtime_archive(const std::filesystem::path &archive_path, const std::filesystem::path &dest,
                               const NameRule &rule) {
  return extract_tar_gz(archive_path, dest, rule);
}

} // namespace molvarin::archive
