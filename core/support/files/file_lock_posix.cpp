/*
 * Takes an exclusive flock without waiting and keeps it for as long as the FileLock holds the
 * descriptor; also reports free disk space.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "file_lock.hpp"
#include "fs.hpp"

namespace molvarin::fs {

Result<std::optional<FileLock>> FileLock::try_lock(const std::filesystem::path &file) {
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return err(os_error_text(errno));
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(std::move(fd)));
    if (errno == EINTR) continue;
    // Returning here closes fd, which does not disturb the holder's lock, because a flock belongs
    // to the open file and not to the process.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return err(os_error_text(errno));
  }
}

Result<uint64_t> free_space(const std::filesystem::path &path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return err(os_error_text(errno));
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

} // namespace molvarin::fs
