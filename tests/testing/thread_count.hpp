// The number of threads this process runs now, for tests that check a
// component's thread is started and joined.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#endif

#include <cstddef>
#include <filesystem>

namespace molvarin::testing {

inline size_t thread_count() {
  size_t n = 0;
#ifdef _WIN32
  // The system's thread list, those of this process counted.
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  for (BOOL more = ::Thread32First(snap, &t); more; more = ::Thread32Next(snap, &t))
    if (t.th32OwnerProcessID == ::GetCurrentProcessId()) n++;
  ::CloseHandle(snap);
#else
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/task"))
    n++;
#endif
  return n;
}

} // namespace molvarin::testing
