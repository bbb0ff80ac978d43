// The number of threads this process runs now, for tests that check a
// component's thread is started and joined.
#pragma once

#include <cstddef>
#include <filesystem>

namespace molvarin::testing {

inline size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/task"))
    n++;
  return n;
}

} // namespace molvarin::testing
