#include "runtime_archive.hpp"
#include "support/files/fs.hpp"
#include "zip.hpp"

namespace molvarin::archive {

const char *runtime_archive_name() { return "jre.zip"; }

// Opening checks the directory and every local header; reading each entry
// once checks its size and CRC-32, so a damaged (resumed) archive is refused
// before anything is unpacked, as the gzip checksum does for a tar.gz.
Status check_runtime_archive(const std::filesystem::path &archive_path) {
  auto archive = zip::Archive::open(archive_path);
  if (!archive.ok()) return err("Damaged archive: " + archive.error());
  for (const zip::Entry &e : archive->entries()) {
    if (e.is_dir() || e.is_symlink()) continue;
    if (auto checked = archive->verify(e); !checked.ok()) return err("Damaged archive: " + checked.error());
  }
  return {};
}

Status extract_runtime_archive(const std::filesystem::path &archive_path, const std::filesystem::path &dest,
                               const NameRule &rule) {
  TRY_ASSIGN(zip::Archive archive, zip::Archive::open(archive_path));
  TRY_STATUS(fs::create_dirs(dest));
  for (const zip::Entry &e : archive.entries()) {
    if (e.is_symlink()) continue;
    TRY_ASSIGN(EntryTarget target, rule(e.raw_name));
    std::filesystem::path out = dest / std::filesystem::u8path(target.path);
    if (target.dir || e.is_dir()) {
      TRY_STATUS(fs::create_dirs(out));
      continue;
    }
    TRY_STATUS(fs::create_dirs(out.parent_path()));
    TRY_STATUS(archive.extract_to(e, out, nullptr, true));
  }
  return {};
}

} // namespace molvarin::archive
