// RFC 3339 date-times with fixed offsets, to the nanosecond, over the whole
// range of four-digit years.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::rfc3339 {

// An instant: seconds since the Unix epoch and the nanoseconds after them.
// A leap second (":60") keeps the second before it and nanos from 1e9 up.
struct Instant {
  int64_t secs = 0;
  uint32_t nanos = 0;
  auto operator<=>(const Instant &) const = default;
};

struct DateTime {
  Instant instant;
  int32_t offset_secs = 0; // east of UTC
};

Instant from_system(std::chrono::system_clock::time_point t);

// "2025-01-01T09:00:00.5+09:00", "...Z"; 'T', 't' or a blank between date
// and time; a date without a time is an error.
Result<DateTime> parse(std::string_view text);

// Seconds always written; a fraction only when not zero, with 3, 6 or 9
// digits (the fewest that hold it); the offset as +HH:MM, never Z.
std::string format(Instant t, int32_t offset_secs);

} // namespace molvarin::rfc3339
