/*
 * Wraps POSIX calls on descriptors and stdio streams so that failures come back as a Result or
 * Status with the errno text. open_file turns an OpenFor into open flags, and open_stream builds
 * on it by putting a stdio stream on the descriptor it gets. read_at and write_at carry their own
 * offset, while read_some moves the descriptor's position. The stream functions call fflush before
 * they touch the descriptor, because stdio may still hold bytes that the kernel has not seen.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.hpp"
#include "fs.hpp"

namespace molvarin::fs {

namespace {
Error os_error() { return err(os_error_text(errno)); }
} // namespace

Result<UniqueFd> open_file(const std::filesystem::path &p, OpenFor use, OpenOptions options) {
  int flags = O_CLOEXEC | (options.refuse_link ? O_NOFOLLOW : 0);
  switch (use) {
  case OpenFor::Read:
    flags |= O_RDONLY;
    break;
  case OpenFor::Update:
    flags |= O_RDWR | O_CREAT;
    break;
  case OpenFor::Replace:
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
    break;
  }
  // The mode counts when O_CREAT makes a new file; an existing file keeps its bits. O_NOFOLLOW
  // checks just the last part of the path, so links among the parent folders are still followed.
  UniqueFd fd(::open(p.c_str(), flags, static_cast<mode_t>(options.create_mode)));
  if (!fd) return os_error();
  return fd;
}

Result<size_t> read_some(int fd, void *buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return os_error();
  }
}

Result<size_t> read_at(int fd, void *buf, size_t n, uint64_t offset) {
  for (;;) {
    ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(offset));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return os_error();
  }
}

Status write_at(int fd, std::string_view bytes, uint64_t offset) {
  // pwrite may take fewer bytes than asked, so the view and the offset both move on by what was
  // written: 100 bytes at offset 10 with 60 taken leave 40 for offset 70. Empty input succeeds
  // without a call.
  while (!bytes.empty()) {
    ssize_t w = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(w));
    offset += static_cast<uint64_t>(w);
  }
  return {};
}

Status set_size(int fd, uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return os_error();
  return {};
}

Result<OpenFileInfo> file_info(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error();
  return OpenFileInfo{static_cast<uint64_t>(st.st_size), S_ISREG(st.st_mode)};
}

Result<UniqueFd> duplicate(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return os_error();
  return copy;
}

Status set_permissions(int fd, unsigned bits) {
  if (::fchmod(fd, static_cast<mode_t>(bits & 07777)) != 0) return os_error();
  return {};
}

Status add_permissions(int fd, unsigned bits) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error();
  // Keeps the current rwx bits and adds the new ones: 0644 with 0111 added becomes 0755.
  return set_permissions(fd, (st.st_mode & 0777) | (bits & 0777));
}

Result<UniqueFile> open_stream(const std::filesystem::path &p, OpenFor use, OpenOptions options) {
  const char *mode = use == OpenFor::Read ? "rb" : use == OpenFor::Update ? "r+b" : "wb";
  TRY_ASSIGN(UniqueFd fd, open_file(p, use, options));
  // If this fails, fd still owns the descriptor. On success the stream owns it, so fd has to
  // release it or it would be closed twice.
  UniqueFile f(::fdopen(fd.get(), mode));
  if (!f) return os_error();
  (void)fd.release();
  return f;
}

Status cut_stream(std::FILE *f, uint64_t size) {
  if (std::fflush(f) != 0) return os_error();
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) return os_error();
  // Only when something changes: on ext4 a cut to zero makes the close write
  // the whole new content out at once (auto_da_alloc), which a fresh download
  // into an empty file would pay for nothing.
  if (static_cast<uint64_t>(st.st_size) != size && ::ftruncate(::fileno(f), static_cast<off_t>(size)) != 0)
    return os_error();
  if (::fseeko(f, static_cast<off_t>(size), SEEK_SET) != 0) return os_error();
  return {};
}

Status flush_stream_to_disk(std::FILE *f) {
  if (std::fflush(f) != 0 || ::fdatasync(::fileno(f)) != 0) return os_error();
  return {};
}

std::optional<FileStamp> regular_file_stamp(const std::filesystem::path &p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace molvarin::fs
