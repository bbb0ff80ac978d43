#include <time.h>

#include "clock.hpp"

namespace molvarin::clock {

LocalTime local_time(SystemTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  LocalTime out;
  localtime_r(&secs, &out.tm);
  out.utc_offset = out.tm.tm_gmtoff;
  return out;
}

std::tm utc_time(SystemTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

} // namespace molvarin::clock
