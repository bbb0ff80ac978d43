// Open files over the C runtime's descriptors (_wopen, never inherited).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "file_io.hpp"
#include "fs.hpp"
#include "support/system/win32.hpp"

namespace molvarin::fs {

namespace {
Error os_error() { return err(os_error_text(errno)); }

// The C runtime keeps ownership of the handle: it is closed through the descriptor, so code here
// must not close it directly.
HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }
} // namespace

Result<UniqueFd> open_file(const std::filesystem::path &p, OpenFor use, OpenOptions options) {
  if (options.refuse_link) {
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    // A path that cannot be queried yields INVALID_FILE_ATTRIBUTES, which has all bits set, so it
    // is ruled out before the reparse bit is tested. A missing file then goes on to _wopen, which
    // may create it. ELOOP is the code that O_NOFOLLOW gives on Linux.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return err(os_error_text(ELOOP));
  }
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (use) {
  case OpenFor::Read:
    flags |= _O_RDONLY;
    break;
  case OpenFor::Update:
    flags |= _O_RDWR | _O_CREAT;
    break;
  case OpenFor::Replace:
    flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
    break;
  }
  // Only the owner's write bit means anything here: none makes a read-only file.
  int mode = _S_IREAD | ((options.create_mode & 0200) ? _S_IWRITE : 0);
  UniqueFd fd(::_wopen(p.c_str(), flags, mode));
  if (!fd) return os_error();
  return fd;
}

Result<size_t> read_some(int fd, void *buf, size_t n) {
  // _read takes an unsigned count and returns an int, so the request is capped at 1 GiB to fit
  // both. A caller asking for 3 GiB gets at most 1 GiB and must call again for the rest.
  int r = ::_read(fd, buf, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
  if (r < 0) return os_error();
  return static_cast<size_t>(r);
}

Result<size_t> read_at(int fd, void *buf, size_t n, uint64_t offset) {
  // ReadFile with an offset moves the descriptor's position too: keep it.
  HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return os_error();
  __int64 pos = ::_lseeki64(fd, 0, SEEK_CUR);
  OVERLAPPED ov{};
  // OVERLAPPED takes the offset as two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh
  // 1.
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  BOOL ok = ::ReadFile(h, buf, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &got, &ov);
  // The error code is taken before the seek below, which could overwrite it.
  DWORD code = ok ? 0 : ::GetLastError();
  if (pos >= 0) ::_lseeki64(fd, pos, SEEK_SET);
  // Reading at or past the end with an OVERLAPPED fails with ERROR_HANDLE_EOF; got is still 0, so
  // this returns the 0 that stands for the end.
  if (!ok && code != ERROR_HANDLE_EOF) return err(win32::error_text(code));
  return static_cast<size_t>(got);
}

Status write_at(int fd, std::string_view bytes, uint64_t offset) {
  // As read_at: WriteFile with an offset moves the position too, so it is put back.
  HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return os_error();
  __int64 pos = ::_lseeki64(fd, 0, SEEK_CUR);
  DWORD code = 0;
  while (!bytes.empty()) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD wrote = 0;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30)), &wrote, &ov)) {
      // Leaves the loop instead of returning, so that the position is put back before the error is
      // reported.
      code = ::GetLastError();
      break;
    }
    bytes.remove_prefix(wrote);
    offset += wrote;
  }
  if (pos >= 0) ::_lseeki64(fd, pos, SEEK_SET);
  if (code) return err(win32::error_text(code));
  return {};
}

Status set_size(int fd, uint64_t size) {
  // _chsize_s returns the error code itself, so the text is built from e and not from errno.
  errno_t e = ::_chsize_s(fd, static_cast<__int64>(size));
  if (e != 0) return err(os_error_text(e));
  return {};
}

Result<OpenFileInfo> file_info(int fd) {
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0) return os_error();
  return OpenFileInfo{static_cast<uint64_t>(st.st_size), (st.st_mode & _S_IFMT) == _S_IFREG};
}

Result<UniqueFd> duplicate(int fd) {
  // The copy shares one file position with fd, so a read or seek through either moves both.
  UniqueFd copy(::_dup(fd));
  if (!copy) return os_error();
  // _dup hands out an inheritable handle: the programs we start must not get it.
  ::SetHandleInformation(os_handle(copy.get()), HANDLE_FLAG_INHERIT, 0);
  return copy;
}

// Files have no Unix permission bits here.
Status set_permissions(int, unsigned) { return {}; }
Status add_permissions(int, unsigned) { return {}; }

Result<UniqueFile> open_stream(const std::filesystem::path &p, OpenFor use, OpenOptions options) {
  const char *mode = use == OpenFor::Read ? "rb" : use == OpenFor::Update ? "r+b" : "wb";
  TRY_ASSIGN(UniqueFd fd, open_file(p, use, options));
  UniqueFile f(::_fdopen(fd.get(), mode));
  if (!f) return os_error();
  (void)fd.release();
  return f;
}

Status cut_stream(std::FILE *f, uint64_t size) {
  // Buffered bytes go out first: the size compared below would otherwise miss them, and a later
  // flush could write them back past the cut.
  if (std::fflush(f) != 0) return os_error();
  int fd = ::_fileno(f);
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0) return os_error();
  if (static_cast<uint64_t>(st.st_size) != size) {
    errno_t e = ::_chsize_s(fd, static_cast<__int64>(size));
    if (e != 0) return err(os_error_text(e));
  }
  if (::_fseeki64(f, static_cast<__int64>(size), SEEK_SET) != 0) return os_error();
  return {};
}

Status flush_stream_to_disk(std::FILE *f) {
  if (std::fflush(f) != 0 || ::_commit(::_fileno(f)) != 0) return os_error();
  return {};
}

std::optional<FileStamp> regular_file_stamp(const std::filesystem::path &p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  uint64_t ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  constexpr int64_t kEpochTicks = 116444736000000000LL;
  // FILETIME counts 100 ns ticks from 1601, so the Unix epoch is subtracted before scaling: 10
  // ticks past kEpochTicks give 1000 ns. The subtraction is signed, so dates before 1970 come out
  // negative.
  return FileStamp{size, (static_cast<int64_t>(ticks) - kEpochTicks) * 100};
}

} // namespace molvarin::fs
