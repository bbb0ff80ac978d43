/*
 * Opens the lock file through the C runtime, locks its Win32 handle with LockFileEx and hands the
 * descriptor to a FileLock, so that lock and object live equally long; also asks the system for
 * free space.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "file_lock.hpp"
#include "fs.hpp"
#include "support/system/win32.hpp"

namespace molvarin::fs {

// LockFileEx on the whole file: released when the last handle closes.
Result<std::optional<FileLock>> FileLock::try_lock(const std::filesystem::path &file) {
  UniqueFd fd(::_wopen(file.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
  if (!fd) return err(os_error_text(errno));
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
  OVERLAPPED ov{};
  // The zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves give the
  // longest length, so even an empty file can be locked.
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov))
    return std::optional<FileLock>(FileLock(std::move(fd)));
  DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return std::optional<FileLock>();
  return err(win32::error_text(code));
}

Result<uint64_t> free_space(const std::filesystem::path &path) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return err(win32::last_error_text());
  return static_cast<uint64_t>(available.QuadPart);
}

} // namespace molvarin::fs
