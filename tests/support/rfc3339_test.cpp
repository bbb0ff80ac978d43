/*
 * Tests reading date-time texts into instants and writing them back at a fixed offset. Parsing
 * drops the written offset into the instant, so texts from different zones can be compared
 * directly; format then applies the offset it is given.
 */
#include <gtest/gtest.h>

#include "support/time/rfc3339.hpp"

namespace molvarin::rfc3339 {
namespace {

constexpr int32_t kTokyo = 9 * 3600;

TEST(Rfc3339, ParsesAndNormalisesToAFixedOffset) {
  struct Case {
    const char *in, *tokyo;
  } cases[] = {
      {"2025-01-01T00:00:00Z", "2025-01-01T09:00:00+09:00"},
      {"2025-01-01t00:00:00z", "2025-01-01T09:00:00+09:00"},
      {"2025-01-01 00:00:00+00:00", "2025-01-01T09:00:00+09:00"},
      {"2024-12-31T20:30:00-05:30", "2025-01-01T11:00:00+09:00"},
      {"2025-01-01T00:00:00.5Z", "2025-01-01T09:00:00.500+09:00"},
      {"2025-01-01T00:00:00.000120Z", "2025-01-01T09:00:00.000120+09:00"},
      {"2025-01-01T00:00:00.000000001Z", "2025-01-01T09:00:00.000000001+09:00"},
      {"2025-01-01T00:00:00.1234567891Z", "2025-01-01T09:00:00.123456789+09:00"},
      {"2025-01-01T00:00:00.000Z", "2025-01-01T09:00:00+09:00"},
      {"2024-02-29T23:00:00+09:00", "2024-02-29T23:00:00+09:00"},
      {"2016-12-31T23:59:60Z", "2017-01-01T08:59:60+09:00"},
      {"1969-12-31T23:59:59.999Z", "1970-01-01T08:59:59.999+09:00"},
      {"9999-12-31T23:59:59+09:00", "9999-12-31T23:59:59+09:00"},
  };
  // 20:30 at -05:30 is 02:00 UTC on the next day, hence 11:00 in the output. Fractions are written
  // with 0, 3, 6 or 9 digits, whichever is the shortest that loses nothing, and a tenth digit is
  // cut off. A leap second keeps its :60.
  for (const auto &c : cases) {
    auto dt = parse(c.in);
    ASSERT_TRUE(dt.ok()) << c.in << ": " << dt.error();
    EXPECT_EQ(format(dt->instant, kTokyo), c.tokyo) << c.in;
  }
}

TEST(Rfc3339, RefusesWhatIsNotADateTimeWithOffset) {
  // 2025 is not a leap year, so 29 February is refused, and blanks around the text are not
  // trimmed.
  for (const char *in :
       {"2025-01-01", "2025-01-01T00:00:00", "2025-01-01T00:00Z", "2025-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
        "2025-01-01T24:00:00Z", "2025-01-01T00:00:00.Z", "2025-01-01T00:00:00+0900", "2025-01-01T00:00:00+24:00",
        "2025-01-01T00:00:00Z ", " 2025-01-01T00:00:00Z", "25-01-01T00:00:00Z", ""}) {
    EXPECT_FALSE(parse(in).ok()) << in;
  }
}

TEST(Rfc3339, InstantsCompareToTheNanosecond) {
  auto a = parse("2025-01-02T09:00:00.000000001+09:00");
  auto b = parse("2025-01-02T00:00:00.000000001Z");
  auto c = parse("2025-01-02T00:00:00.000000002Z");
  EXPECT_EQ(a->instant, b->instant);
  EXPECT_LT(b->instant, c->instant);
  // One nanosecond before the epoch is second -1 plus 999999999, so the nanosecond part stays
  // positive.
  EXPECT_EQ(from_system(std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1))), (Instant{-1, 999999999}));
}

} // namespace
} // namespace molvarin::rfc3339
