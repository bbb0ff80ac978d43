/*
 * Linux system calls behind file copies, hard links, path swaps, entry metadata and lock queries.
 * copy_file_clone tries the cheapest way first: a reflink, then copy_file_range, then a read/write
 * loop, and sets times and permissions once the content is in place. Where the file system lacks a
 * feature, the code falls back or returns false; other failures become errors carrying the
 * system's text.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "file_copy.hpp"
#include "fs.hpp"
#include "unique_fd.hpp"

namespace molvarin::fs {

namespace {

Error os_error() { return err(os_error_text(errno)); }

Status copy_bytes(int in, int out, uint64_t size) {
  // copy_file_range lets the kernel move the data (and lets NFS or a CoW file
  // system share it); a plain read/write loop where it is refused.
  uint64_t left = size;
  while (left > 0) {
    // Null offsets make the kernel advance both descriptors' own positions, so the loop below can
    // carry on exactly where this one stopped.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      return os_error();
    }
    // The source ended before size bytes were copied; the read loop then confirms the end or picks
    // up what remains.
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
  }
  if (left == 0) return {};
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) return {};
    TRY_STATUS(write_all(out, std::string_view(buf.data(), static_cast<size_t>(n))));
  }
}

} // namespace

Result<CopyMethod> copy_file_clone(const std::filesystem::path &src, const std::filesystem::path &dst,
                                   CopyFileOptions options) {
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return os_error();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return os_error();
  if (!S_ISREG(st.st_mode)) return err("Not a regular file: " + path_text(src));
  mode_t mode = st.st_mode & 07777;
  // With read_only, 0644 becomes 0444. owner_writable is applied afterwards, so with both set the
  // result is 0644 again.
  if (options.read_only) mode &= ~static_cast<mode_t>(0222);
  if (options.owner_writable) mode |= 0200;
  // O_EXCL refuses an existing dst, which also means the cleanup below removes only a file created
  // here. Mode 0600 keeps the content private until the final mode is set.
  UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return os_error();
  auto fail = [&](Error e) -> Result<CopyMethod> {
    out.reset();
    ::unlink(dst.c_str());
    return e;
  };
  CopyMethod method = CopyMethod::Clone;
  if (::ioctl(out.get(), FICLONE, in.get()) != 0) {
    method = CopyMethod::Bytes;
    if (Status s = copy_bytes(in.get(), out.get(), static_cast<uint64_t>(st.st_size)); !s.ok())
      return fail(s.take_error());
  }
  // Set after the content, since writing would move the modification time again.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times) != 0) return fail(os_error());
  if (::fchmod(out.get(), mode) != 0) return fail(os_error());
  if (!out.close()) {
    ::unlink(dst.c_str());
    return os_error();
  }
  return method;
}

Status hard_link(const std::filesystem::path &existing, const std::filesystem::path &link) {
  if (::link(existing.c_str(), link.c_str()) != 0) return os_error();
  return {};
}

Result<bool> exchange_paths(const std::filesystem::path &a, const std::filesystem::path &b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  // These codes mean the swap is not supported here, which callers get as false; a missing path,
  // for instance, is an error.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
  return os_error();
}

std::optional<EntryStat> entry_stat(const std::filesystem::path &p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  EntryStat e;
  e.kind = S_ISREG(st.st_mode)   ? EntryStat::Kind::File
           : S_ISDIR(st.st_mode) ? EntryStat::Kind::Folder
                                 : EntryStat::Kind::Other;
  e.size = static_cast<uint64_t>(st.st_size);
  // 2 s and 500 ns become 2000000500.
  e.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e.device = static_cast<uint64_t>(st.st_dev);
  e.inode = static_cast<uint64_t>(st.st_ino);
  e.links = static_cast<uint64_t>(st.st_nlink);
  return e;
}

Result<bool> locked_by_other(const std::filesystem::path &file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return false;
    return os_error();
  }
  // Java's FileChannel.lock takes a record lock; a record lock of ours would
  // not show here, and we take none on these files.
  struct flock query {};
  // A read-lock query conflicts with write locks; start 0 and length 0 cover the whole file,
  // however long.
  query.l_type = F_RDLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;
  if (::fcntl(fd.get(), F_GETLK, &query) != 0) return os_error();
  // The kernel changes l_type to F_UNLCK when nothing conflicts, otherwise it describes the
  // blocking lock.
  if (query.l_type != F_UNLCK) return true;
  for (;;) {
    // F_GETLK does not report flock locks on a local file, so a shared one is tried without
    // blocking and released at once.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
      ::flock(fd.get(), LOCK_UN);
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return true;
    return os_error();
  }
}

} // namespace molvarin::fs
