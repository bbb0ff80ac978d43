// Parts of one file by HTTP range requests. Every reply must be a 206 whose
// Content-Range names exactly the bytes asked for and the file's length seen
// first; a server that ignores ranges (200), refuses them (416) or answers
// with other bytes fails the call, so the caller can fetch the whole file
// instead. When the first reply carried a validator (ETag, else
// Last-Modified) every later request sends it as If-Range: a file replaced
// meanwhile then answers 200 and fails the call too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace molvarin::http {

struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0; // inclusive
  uint64_t total = 0;
};
// "bytes FIRST-LAST/TOTAL"; nullopt for anything else (an unknown total included).
std::optional<ContentRange> parse_content_range(std::string_view value);

struct RangeSource {
  std::string url{};
  uint64_t total = 0;      // the file's length
  std::string validator{}; // may be empty
};

struct Tail {
  RangeSource source{};
  uint64_t offset = 0; // where bytes begin in the file
  std::string bytes{};
};

// The last n bytes (all of a shorter file).
Result<Tail> fetch_tail(const std::string &url, uint64_t n);

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

// Neighbouring ranges (and ones at most `gap` bytes apart) joined, in order.
std::vector<ByteRange> coalesce(std::vector<ByteRange> ranges, uint64_t gap = 0);

struct RangeFetchOptions {
  size_t parallel = 4;
  // Body bytes received so far, called from the calling thread.
  std::function<void(uint64_t received)> progress{};
};

// Takes bytes at their offset in the file; an error ends the whole fetch.
using RangeSink = std::function<Status(uint64_t offset, std::string_view bytes)>;

// Fetches every range (sorted or not), a few at once. *received counts the
// body bytes the server sent, whatever the outcome.
Status fetch_ranges(const RangeSource &src, const std::vector<ByteRange> &ranges, const RangeSink &sink,
                    const RangeFetchOptions &options = {}, uint64_t *received = nullptr);

// One range into memory.
Result<std::string> fetch_range(const RangeSource &src, ByteRange range, uint64_t *received = nullptr);

} // namespace molvarin::http
