/*
 * Reads, creates, appends to and replaces files through POSIX descriptors held by UniqueFd.
 * read_file and read_tail differ in where they start and share read_rest for the loop to the end.
 * write_file_atomic fills a temporary file by way of write_all, flushes it and renames it over the
 * target, while append_file relies on a single write. The loops around read and write try again
 * when a signal interrupts them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <sstream>

#include "fs.hpp"
#include "unique_fd.hpp"

namespace molvarin::fs {

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  // fd_ is cleared before the call, so a failed close is not tried again; the number may by then
  // belong to another open file.
  int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

std::string system_error_text(int code) { return os_error_text(code); }

std::error_code copy_file_replacing(const stdfs::path &from, const stdfs::path &to) {
  std::error_code ec;
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, ec);
  return ec;
}

namespace {

// Reads from the current position to the end.
Result<std::string> read_rest(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

} // namespace

Result<std::string> read_file(const stdfs::path &p) {
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  return read_rest(fd.get());
}

Result<std::string> read_tail(const stdfs::path &p, uint64_t max_bytes) {
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  uint64_t len = static_cast<uint64_t>(st.st_size);
  // A 10000-byte file with max_bytes 4096 starts at 5904. Comparing first keeps the unsigned
  // subtraction from wrapping when the file is shorter.
  off_t start = max_bytes < len ? static_cast<off_t>(len - max_bytes) : 0;
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return err(os_error_text(errno));
  return read_rest(fd.get());
}

Status check_readable(const stdfs::path &p) {
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  return {};
}

Status create_empty(const stdfs::path &p, bool flush_to_disk) {
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return err(os_error_text(errno));
  if (flush_to_disk && ::fsync(fd.get()) != 0) return err(os_error_text(errno));
  return {};
}

Status sync_dir(const stdfs::path &dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  if (::fsync(fd.get()) != 0) return err(os_error_text(errno));
  return {};
}

std::optional<std::chrono::system_clock::time_point> modified_time(const stdfs::path &p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {
std::string temp_suffix() {
  // The process id separates processes, the counter separates calls within one process, and the
  // random number makes a clash with a leftover file unlikely.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::ostringstream s;
  s << ".tmp-" << ::getpid() << "-" << counter++ << "-" << rd();
  return s.str();
}
} // namespace

Status write_file_atomic(const stdfs::path &p, std::string_view bytes, Privacy privacy) {
  stdfs::path tmp = p;
  tmp += temp_suffix();
  mode_t mode = privacy == Privacy::OwnerOnly ? 0600 : 0644;
  // O_EXCL refuses a name that already exists, links included, so the data goes into a new file.
  // Its place beside p keeps it in the same folder, since rename cannot cross file systems.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return err(os_error_text(errno));
  Status w = write_all(fd.get(), bytes);
  // The data is flushed before the rename, so that after a crash p does not name a file whose
  // content was still in memory. The w.ok() tests keep the first error and skip the rename after a
  // failure.
  if (w.ok() && ::fsync(fd.get()) != 0) w = err(os_error_text(errno));
  if (!fd.close() && w.ok()) w = err(os_error_text(errno));
  if (w.ok() && ::rename(tmp.c_str(), p.c_str()) != 0) w = err(os_error_text(errno));
  if (!w.ok()) ::unlink(tmp.c_str());
  return w;
}

Status append_file(const stdfs::path &p, std::string_view bytes) {
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return err(os_error_text(errno));
  // One write call: with O_APPEND the whole buffer lands at the end in one piece.
  ssize_t n;
  do {
    n = ::write(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return err(os_error_text(errno));
  // The rest is not sent with a second call, since another appender's bytes could land in between.
  // On this error the first n bytes are already in the file.
  if (static_cast<size_t>(n) < bytes.size()) return err("short write");
  return {};
}

} // namespace molvarin::fs
