// The rows of updates that move only what changed: a full update where 5 % of
// the entries changed, one where one 20 MiB mod changed, and a repair of an
// intact instance, each against one whole install of the same pack: bytes
// the server sent, time until the answer, and their ratios.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

struct RangedOptions {
  uint64_t mb = 512;
  int jars = 3000;
  int configs = 1200;
  int rounds = 3;
};

// Works in dir (made and left for the caller to remove); prints a table.
int ranged_rows(const std::filesystem::path &dir, const RangedOptions &o);

} // namespace bench
