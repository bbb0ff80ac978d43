#include <time.h>

#include "clock.hpp"

namespace molvarin::clock {

LocalTime local_time(SystemTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  LocalTime out;
  localtime_s(&out.tm, &secs);
  // The offset is the difference of the two calendars for the same instant
  // (daylight saving time included).
  std::tm utc{};
  gmtime_s(&utc, &secs);
  utc.tm_isdst = 0;
  std::tm local = out.tm;
  local.tm_isdst = 0;
  out.utc_offset = static_cast<long>(_mkgmtime(&local) - _mkgmtime(&utc));
  return out;
}

std::tm utc_time(SystemTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_s(&tm, &secs);
  return tm;
}

} // namespace molvarin::clock
