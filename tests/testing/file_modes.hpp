// Unix permission bits as the system reports them, and what a test may
// expect of them on each platform.
#pragma once

#include <filesystem>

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

} // namespace molvarin::testing
