// Brings files in place: each checked by size and SHA-1, present and valid
// files kept, the rest downloaded in parallel (the HTTP layer's bounded
// parallel transfers), each retried with backoff, written under a temporary
// name and renamed after the check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "verified_files.hpp"

namespace molvarin::sidecar_program {

struct FileJob {
  std::string url; // empty: the file must already exist (an installer made it)
  std::filesystem::path dest;
  std::string sha1; // lower-case hex; empty: unknown (then "<url>.sha1" is asked for)
  std::optional<uint64_t> size;
  std::string label; // what a player reads in an error, e.g. "library org/ow2/asm/asm-9.5.jar"
};

struct FetchOptions {
  size_t parallel = 8;
  int retries = 3;
  std::chrono::milliseconds backoff{200}; // doubled for each further try
  std::function<void(size_t done, size_t total)> progress;
  std::function<void(const std::string &)> log;
  const std::atomic<bool> *cancelled = nullptr;
  size_t progress_offset = 0, progress_total = 0; // when one step of a larger count
};

// Every job ends present and valid, or the first failure is returned as a
// sentence a player can read (the file, the address, what went wrong).
Status fetch_files(std::vector<FileJob> jobs, VerifiedFiles &verified, const FetchOptions &options);

} // namespace molvarin::sidecar_program
