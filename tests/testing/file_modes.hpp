// Unix permission bits as the system reports them, and what a test may
// expect of them on each platform; a folder's modification time set.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace molvarin::testing {

inline unsigned mode_bits(const std::filesystem::path &p) {
  return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 07777;
}

#ifdef _WIN32
// Windows files carry no such bits: every writable file reads as 0666, and an
// owner-only file is as private as the profile folder it lies in.
inline constexpr unsigned kOwnerOnlyFileMode = 0666;
inline constexpr bool kFilesKeepExecutableBits = false;
#else
inline constexpr unsigned kOwnerOnlyFileMode = 0600;
inline constexpr bool kFilesKeepExecutableBits = true;
#endif

// std::filesystem::last_write_time, also for a folder on Windows (MinGW's
// library sets times through the C runtime, which refuses folders).
inline void set_modified(const std::filesystem::path &p, std::filesystem::file_time_type t) {
#ifdef _WIN32
  auto sys = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                    t - std::filesystem::file_time_type::clock::now());
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch());
  uint64_t ticks = static_cast<uint64_t>(since_epoch.count() / 100) + 116444736000000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE && ::SetFileTime(h, nullptr, nullptr, &ft);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot set the modification time");
#else
  std::filesystem::last_write_time(p, t);
#endif
}

} // namespace molvarin::testing
