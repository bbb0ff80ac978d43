// Local wall-clock time in the forms the launcher writes.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace molvarin::clock {

using SystemTime = std::chrono::system_clock::time_point;

// RFC 3339 in local time with its offset, microseconds: 2026-12-14T13:20:05.123456+09:00
std::string rfc3339_local(SystemTime t);
// strftime pattern applied to local time.
std::string format_local(SystemTime t, const char *pattern);

// The system's calendar (clock_linux.cpp): local time with its offset from
// UTC in seconds, east positive, and UTC itself.
struct LocalTime {
  std::tm tm{};
  long utc_offset = 0;
};
LocalTime local_time(SystemTime t);
std::tm utc_time(SystemTime t);

} // namespace molvarin::clock
