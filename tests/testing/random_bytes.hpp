// Incompressible bytes that are the same for the same seed, for files whose
// every byte must arrive.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace molvarin::testing {

inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto &c : s)
    c = static_cast<char>(rng());
  return s;
}

} // namespace molvarin::testing
