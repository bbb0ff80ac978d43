// A full update that moves only what changed. The new package's directory is
// read by range requests; an entry whose file the instance already holds with
// the same size and CRC-32 is hard-linked (or copied) into the staging folder,
// every other entry is fetched by its byte range and checked as it is written.
// Flatten, the player's data and the swap then go exactly as for a whole
// download, so the result is the same tree and a kill leaves the old or the
// new instance whole.
#pragma once

#include <optional>

#include "full_install.hpp"

namespace molvarin::modpack {

struct RangedStats {
  uint64_t reused_entries = 0, reused_bytes = 0;   // compressed bytes not fetched
  uint64_t fetched_entries = 0, fetched_bytes = 0; // bytes asked for, directory included
  uint64_t received = 0;                           // body bytes the server sent
  size_t requests = 0;
};

// The install's result, or nullopt when the whole package must be downloaded
// instead (no instance to reuse from, ranges not honoured, an unreadable
// directory, too little to gain, or a fetched entry that fails its check);
// the reason is logged. stats, when given, is filled either way.
std::optional<Status> try_ranged_install(const FullInstallRequest &req, RangedStats *stats = nullptr);

// "a fifth": the least share of the package's bytes a ranged update must save.
bool worth_ranges(uint64_t saved, uint64_t total);

} // namespace molvarin::modpack
