/*
 * Unpacks a gzip-compressed tar through libarchive and checks a gzip file through zlib, two
 * separate passes that share no state. Unpacking streams: a header is read, the caller's rule
 * gives the entry its place, and copy_entry drains its data before the next header. The check
 * inflates everything into a buffer it discards, so it belongs before unpacking, which writes
 * files as it goes.
 */
#include "tar.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/files/unique_fd.hpp"

namespace molvarin::archive {

namespace {

struct ReaderDeleter {
  void operator()(struct archive *a) const { archive_read_free(a); }
};

std::string archive_text(struct archive *a) {
  // The message is null when libarchive has set none, and a std::string cannot be built from null.
  const char *s = archive_error_string(a);
  return s ? s : "archive read error";
}

Status copy_entry(struct archive *a, const std::filesystem::path &target, unsigned mode) {
  TRY_ASSIGN(fs::UniqueFd fd, fs::open_file(target, fs::OpenFor::Replace, {true, 0600}));
  char buf[8192];
  Status st;
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == ARCHIVE_RETRY) continue;
    if (n < 0) {
      st = err(archive_text(a));
      break;
    }
    if (n == 0) break;
    st = fs::write_all(fd.get(), std::string_view(buf, static_cast<size_t>(n)));
    if (!st.ok()) break;
  }
  // 04755 becomes 0755 and 0444 becomes 0644: the set-id bits go, and the owner can still read and
  // write. Set after the last byte, so a failed copy skips it.
  if (st.ok()) st = fs::set_permissions(fd.get(), (mode & 0777) | 0600);
  // Closing can report a late write error; an error from before it is kept instead.
  if (!fd.close() && st.ok()) st = err(fs::os_error_text(errno));
  return st;
}

} // namespace

Status extract_tar_gz(const std::filesystem::path &archive_path, const std::filesystem::path &dest,
                      const NameRule &rule) {
  std::unique_ptr<struct archive, ReaderDeleter> a(archive_read_new());
  if (!a) return err("Failed to create archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), fs::narrow_path(archive_path).c_str(), 8192) != ARCHIVE_OK)
    return err(archive_text(a.get()));
  for (;;) {
    struct archive_entry *entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_RETRY) continue;
    if (r < ARCHIVE_WARN) return err(archive_text(a.get()));
    const char *raw = archive_entry_pathname(entry);
    // The rule sees links too, before they are skipped, so refusing any entry's name ends the
    // whole unpacking.
    TRY_ASSIGN(EntryTarget name, rule(raw ? raw : ""));
    std::filesystem::path target = dest / name.path;
    auto type = archive_entry_filetype(entry);
    // A hard link can carry the type of a regular file, so the type alone would not reveal it.
    if (archive_entry_hardlink(entry) || type == AE_IFLNK) continue;
    if (type == AE_IFDIR || name.dir) {
      TRY_STATUS(fs::create_dirs(target));
      continue;
    }
    if (type != AE_IFREG) continue;
    // An archive need not list a directory before the files in it.
    TRY_STATUS(fs::create_dirs(target.parent_path()));
    TRY_STATUS(copy_entry(a.get(), target, archive_entry_perm(entry)));
  }
  return {};
}

Status check_gzip(const std::filesystem::path &archive_path) {
  std::ifstream in(archive_path, std::ios::binary);
  if (!in) return err(fs::os_error_text(errno));
  z_stream z{};
  // 16 + MAX_WBITS accepts gzip wrapping only and makes inflate compare each member's CRC-32 and
  // length before it returns Z_STREAM_END.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return err("Failed to create archive reader");
  struct End {
    z_stream *z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::string in_buf(64 * 1024, '\0'), out_buf(64 * 1024, '\0');
  // member_open outlives a read, as a member may span many 64 KiB pieces; any tells an empty file
  // from one whose members all ended.
  bool member_open = false, any = false;
  for (;;) {
    in.read(in_buf.data(), static_cast<std::streamsize>(in_buf.size()));
    std::streamsize n = in.gcount();
    if (n == 0) {
      if (in.bad()) return err(fs::os_error_text(errno));
      break;
    }
    z.next_in = reinterpret_cast<Bytef *>(in_buf.data());
    z.avail_in = static_cast<uInt>(n);
    while (z.avail_in > 0) {
      if (!member_open) {
        // Another member may follow one that ended; anything else is not gzip.
        if (z.next_in[0] != 0x1f) return err("Damaged archive: data after its end");
        if (inflateReset(&z) != Z_OK) return err("Damaged archive: reader reset failed");
        member_open = any = true;
      }
      z.next_out = reinterpret_cast<Bytef *>(out_buf.data());
      z.avail_out = static_cast<uInt>(out_buf.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        member_open = false;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return err(std::string("Damaged archive: ") + (z.msg ? z.msg : "invalid data"));
      }
    }
  }
  if (!any) return err("Damaged archive: it is empty");
  if (member_open) return err("Damaged archive: it ends early");
  return {};
}

} // namespace molvarin::archive
