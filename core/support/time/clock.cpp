#include "clock.hpp"

#include <cstdio>
#include <ctime>

namespace molvarin::clock {

std::string format_local(SystemTime t, const char *pattern) {
  std::tm tm = local_time(t).tm;
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string rfc3339_local(SystemTime t) {
  LocalTime local = local_time(t);
  const std::tm &tm = local.tm;
  auto since = t.time_since_epoch();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count() % 1000000;
  if (micros < 0) micros += 1000000;
  long off = local.utc_offset;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld%c%02ld:%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros), sign, off / 3600,
                (off % 3600) / 60);
  return buf;
}

} // namespace molvarin::clock
