/*
 * Turns lists of named items into archives and hands back their bytes. The zip is put together in
 * memory, while the tar.gz goes through libarchive into a file that is then read back. Both take a
 * name ending in a slash as a folder and give folders and executable items mode 0755, other files
 * 0644. Entries carry the current time, so the same items can give different bytes, and a
 * different hash, on another run.
 */
#include "archives.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/crypto/hashing.hpp"
#include "zip_writer/zip_writer.hpp"

namespace fake {

std::string zip_bytes(const std::vector<ArchiveItem> &items) {
  std::vector<molvarin::zip::NewEntry> entries;
  std::time_t now = std::time(nullptr);
  for (const auto &item : items) {
    bool dir = !item.name.empty() && item.name.back() == '/';
    molvarin::zip::NewEntry e;
    e.name = item.name;
    e.data = item.data;
    // Folders are stored as they are (0), files deflated (8).
    e.method = dir ? 0 : 8;
    e.level = 9;
    e.flags = 0x0800; // names are UTF-8
    uint32_t mode = dir ? 040755 : (item.executable ? 0100755 : 0100644);
    // The Unix mode goes in the upper 16 bits and the DOS folder flag in the low byte: a plain
    // file gives 0x81A40000, a folder 0x41ED0010.
    e.external_attributes = (mode << 16) | (dir ? 0x10 : 0);
    molvarin::zip::set_modified(e, now);
    entries.push_back(std::move(e));
  }
  auto bytes = molvarin::zip::build(entries);
  if (!bytes.ok()) throw std::runtime_error(bytes.error());
  return std::move(bytes).value();
}

std::string write_tar_gz(const std::filesystem::path &file, const std::vector<ArchiveItem> &items) {
  struct archive *a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
    // The message belongs to the archive object, so it is copied before that is freed.
    std::string e = archive_error_string(a) ? archive_error_string(a) : "unknown error";
    archive_write_free(a);
    throw std::runtime_error("cannot write " + file.string() + ": " + e);
  }
  for (const auto &item : items) {
    bool dir = !item.name.empty() && item.name.back() == '/';
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir || item.executable ? 0755 : 0644);
    // A tar header comes before its data and states the length, so the size must be set before the
    // header is written.
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(item.data.size()));
    archive_entry_set_mtime(e, std::time(nullptr), 0);
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and of the gzip stream; reading the file back any
  // earlier would return it cut short.
  archive_write_close(a);
  archive_write_free(a);
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256_hex(const std::string &bytes) { return molvarin::hashing::bytes_hex(bytes); }

} // namespace fake
