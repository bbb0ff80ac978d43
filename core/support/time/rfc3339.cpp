#include "rfc3339.hpp"

#include <cstdio>
#include <optional>

namespace molvarin::rfc3339 {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

class Cursor {
public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool digits(size_t n, unsigned &out) {
    if (pos_ + n > s_.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; i++) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += n;
    return true;
  }
  bool lit(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      pos_++;
      return true;
    }
    return false;
  }
  std::optional<char> peek() const { return pos_ < s_.size() ? std::optional<char>(s_[pos_]) : std::nullopt; }
  void skip() { pos_++; }
  bool done() const { return pos_ == s_.size(); }

private:
  std::string_view s_;
  size_t pos_ = 0;
};

} // namespace

Instant from_system(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  if (rem < 0) {
    rem += 1000000000;
    secs -= 1;
  }
  return {secs, static_cast<uint32_t>(rem)};
}

Result<DateTime> parse(std::string_view text) {
  Cursor c(text);
  unsigned year, month, day, hour, minute, second;
  if (!c.digits(4, year) || !c.lit('-') || !c.digits(2, month) || !c.lit('-') || !c.digits(2, day))
    return err("input contains invalid characters");
  if (c.done()) return err("premature end of input");
  if (!c.lit('T') && !c.lit('t') && !c.lit(' ')) return err("input contains invalid characters");
  if (!c.digits(2, hour) || !c.lit(':') || !c.digits(2, minute) || !c.lit(':') || !c.digits(2, second))
    return c.done() ? err("premature end of input") : err("input contains invalid characters");
  uint32_t nanos = 0;
  if (c.lit('.')) {
    int n = 0;
    while (c.peek() && *c.peek() >= '0' && *c.peek() <= '9') {
      // Digits past the ninth are read and dropped.
      if (n < 9) nanos = nanos * 10 + static_cast<uint32_t>(*c.peek() - '0');
      n++;
      c.skip();
    }
    if (n == 0) return err("input contains invalid characters");
    for (; n < 9; n++)
      nanos *= 10;
  }
  int32_t offset = 0;
  if (c.lit('Z') || c.lit('z')) {
    offset = 0;
  } else {
    int sign;
    if (c.lit('+')) {
      sign = 1;
    } else if (c.lit('-')) {
      sign = -1;
    } else {
      return c.done() ? err("premature end of input") : err("input contains invalid characters");
    }
    unsigned oh, om;
    if (!c.digits(2, oh) || !c.lit(':') || !c.digits(2, om))
      return c.done() ? err("premature end of input") : err("input contains invalid characters");
    if (oh > 23 || om > 59) return err("input is out of range");
    offset = sign * static_cast<int32_t>(oh * 3600 + om * 60);
  }
  if (!c.done()) return err("trailing input");
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60)
    return err("input is out of range");
  if (second == 60) {
    second = 59;
    nanos += 1000000000;
  }
  int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return DateTime{Instant{local - offset, nanos}, offset};
}

std::string format(Instant t, int32_t offset_secs) {
  uint32_t nanos = t.nanos;
  unsigned extra = 0; // a leap second shows as :60
  if (nanos >= 1000000000) {
    nanos -= 1000000000;
    extra = 1;
  }
  int64_t local = t.secs + offset_secs;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t sod = local - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[80];
  int n = std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02uT%02u:%02u:%02u", y < 0 ? "-" : "",
                        static_cast<long long>(y < 0 ? -y : y), m, d, static_cast<unsigned>(sod / 3600),
                        static_cast<unsigned>(sod % 3600 / 60), static_cast<unsigned>(sod % 60) + extra);
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
    } else {
      std::snprintf(buf, sizeof buf, ".%09u", nanos);
    }
    out += buf;
  }
  int32_t off = offset_secs < 0 ? -offset_secs : offset_secs;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_secs < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  out += buf;
  return out;
}

} // namespace molvarin::rfc3339
