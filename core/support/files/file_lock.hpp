// Advisory whole-file locks between processes (flock on this platform). The
// lock lives as long as the object; the file itself stays behind, empty.
#pragma once

#include <filesystem>
#include <optional>

#include "support/result.hpp"
#include "unique_fd.hpp"

namespace molvarin::fs {

class FileLock {
public:
  // Creates the file (not its folder) when missing and locks it without
  // waiting: nullopt when another holder has it, the system's text when the
  // file cannot be opened.
  static Result<std::optional<FileLock>> try_lock(const std::filesystem::path &file);

  // Closing the last descriptor releases the lock.
  FileLock(FileLock &&other) noexcept = default;
  FileLock &operator=(FileLock &&) = delete;
  FileLock(const FileLock &) = delete;

private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Bytes an unprivileged user may still write on the file system holding path.
Result<uint64_t> free_space(const std::filesystem::path &path);

} // namespace molvarin::fs
