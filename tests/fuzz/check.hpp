// Property checks inside fuzz targets: a broken property aborts, so libFuzzer
// (or the replay driver) reports the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                                               \
  do {                                                                                                                 \
    if (!(cond)) {                                                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);                                 \
      std::abort();                                                                                                    \
    }                                                                                                                  \
  } while (0)
