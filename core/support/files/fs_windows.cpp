// Whole-file reads and writes over the C runtime's wide-character calls (the
// same errno texts as elsewhere), the replace through MoveFileExW.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <sstream>

#include "fs.hpp"
#include "support/system/win32.hpp"
#include "unique_fd.hpp"

namespace molvarin::fs {

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  int fd = std::exchange(fd_, -1);
  return ::_close(fd) == 0;
}

std::string system_error_text(int code) { return win32::error_text(static_cast<DWORD>(code)); }

std::error_code copy_file_replacing(const stdfs::path &from, const stdfs::path &to) {
  if (::CopyFileW(from.c_str(), to.c_str(), FALSE)) return {};
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

namespace {

int open_w(const stdfs::path &p, int flags, int mode = _S_IREAD | _S_IWRITE) {
  return ::_wopen(p.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

Result<std::string> read_rest(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    int n = ::_read(fd, buf, sizeof buf);
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A reparse point (a symbolic link or junction) at p.
bool is_link(const stdfs::path &p) {
  DWORD attrs = ::GetFileAttributesW(p.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

Result<std::string> read_file(const stdfs::path &p) {
  UniqueFd fd(open_w(p, _O_RDONLY));
  if (!fd) return err(os_error_text(errno));
  return read_rest(fd.get());
}

Result<std::string> read_tail(const stdfs::path &p, uint64_t max_bytes) {
  UniqueFd fd(open_w(p, _O_RDONLY));
  if (!fd) return err(os_error_text(errno));
  __int64 len = ::_lseeki64(fd.get(), 0, SEEK_END);
  if (len < 0) return err(os_error_text(errno));
  __int64 start = max_bytes < static_cast<uint64_t>(len) ? len - static_cast<__int64>(max_bytes) : 0;
  if (::_lseeki64(fd.get(), start, SEEK_SET) < 0) return err(os_error_text(errno));
  return read_rest(fd.get());
}

Status check_readable(const stdfs::path &p) {
  UniqueFd fd(open_w(p, _O_RDONLY));
  if (!fd) return err(os_error_text(errno));
  return {};
}

Status create_empty(const stdfs::path &p, bool flush_to_disk) {
  if (is_link(p)) return err(os_error_text(ELOOP));
  UniqueFd fd(open_w(p, _O_WRONLY | _O_CREAT | _O_TRUNC));
  if (!fd) return err(os_error_text(errno));
  if (flush_to_disk && ::_commit(fd.get()) != 0) return err(os_error_text(errno));
  return {};
}

// Windows writes a folder's entries with the files themselves.
Status sync_dir(const stdfs::path &dir) {
  std::error_code ec;
  if (!stdfs::is_directory(dir, ec))
    return err(os_error_text(ec ? ec : std::make_error_code(std::errc::not_a_directory)));
  return {};
}

std::optional<std::chrono::system_clock::time_point> modified_time(const stdfs::path &p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // 100 ns ticks since 1601-01-01.
  uint64_t ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;
  auto since_epoch = std::chrono::nanoseconds((static_cast<int64_t>(ticks) - static_cast<int64_t>(kEpochTicks)) * 100);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
    int n = ::_write(fd, bytes.data(), chunk);
    if (n < 0) return err(os_error_text(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {
std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::ostringstream s;
  s << ".tmp-" << ::GetCurrentProcessId() << "-" << counter++ << "-" << rd();
  return s.str();
}
} // namespace

// A file in the user's own profile is reachable by the user only already;
// OwnerOnly changes nothing more here.
Status write_file_atomic(const stdfs::path &p, std::string_view bytes, Privacy) {
  stdfs::path tmp = p;
  tmp += temp_suffix();
  UniqueFd fd(open_w(tmp, _O_WRONLY | _O_CREAT | _O_EXCL));
  if (!fd) return err(os_error_text(errno));
  Status w = write_all(fd.get(), bytes);
  if (w.ok() && ::_commit(fd.get()) != 0) w = err(os_error_text(errno));
  if (!fd.close() && w.ok()) w = err(os_error_text(errno));
  if (w.ok() && !::MoveFileExW(tmp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    w = err(win32::last_error_text());
  if (!w.ok()) ::_wunlink(tmp.c_str());
  return w;
}

Status append_file(const stdfs::path &p, std::string_view bytes) {
  // FILE_APPEND_DATA alone: every write lands at the end in one piece.
  win32::Handle h(::CreateFileW(p.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return err(win32::last_error_text());
  // Writers take turns on one byte far past any end, so readers are never
  // held up: without it two handles' appends can land on the same end (Wine's
  // do), and a log line is lost.
  OVERLAPPED turn{};
  turn.Offset = 0xFFFFFFFE;
  turn.OffsetHigh = 0x7FFFFFFF;
  bool locked = ::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
  DWORD written = 0;
  BOOL ok = ::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  DWORD code = ok ? 0 : ::GetLastError();
  if (locked) ::UnlockFileEx(h.get(), 0, 1, 0, &turn);
  if (!ok) return err(win32::error_text(code));
  if (written < bytes.size()) return err("short write");
  return {};
}

} // namespace molvarin::fs
