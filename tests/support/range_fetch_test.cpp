/*
 * Tests two helpers for partial downloads: one reads a Content-Range value into first, last and
 * total, the other merges byte ranges given as start and length.
 */
#include <gtest/gtest.h>

#include "net/range_fetch.hpp"

#include <array>

namespace molvarin::http {
namespace {

TEST(ContentRange, ParsesOnlyWholeRangesWithAKnownTotal) {
  struct Case {
    const char *text;
    std::optional<std::array<uint64_t, 3>> want;
  };
  // The last position is inclusive: 0-9/10 is a complete ten bytes, while 0-10/10 runs one past
  // the end.
  for (const Case &c : std::vector<Case>{
           {"bytes 0-9/10", std::array<uint64_t, 3>{0, 9, 10}},
           {" bytes 5-5/6 ", std::array<uint64_t, 3>{5, 5, 6}},
           {"bytes 0-9/*", std::nullopt},
           {"bytes */10", std::nullopt},
           {"bytes 9-0/10", std::nullopt},
           {"bytes 0-10/10", std::nullopt},
           {"items 0-9/10", std::nullopt},
           {"bytes 0-9", std::nullopt},
           {"bytes -1-9/10", std::nullopt},
       }) {
    auto got = parse_content_range(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) EXPECT_EQ((std::array<uint64_t, 3>{got->first, got->last, got->total}), *c.want) << c.text;
  }
}

TEST(Coalesce, JoinsTouchingRangesInOrder) {
  // 0+50 meets 50+10, giving 0+60. 100+10 overlaps 105+20, giving 100+25, and the empty range at
  // 110 adds nothing.
  auto out = coalesce({{100, 10}, {0, 50}, {50, 10}, {110, 0}, {200, 5}, {105, 20}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].start, 0u);
  EXPECT_EQ(out[0].length, 60u);
  EXPECT_EQ(out[1].start, 100u);
  EXPECT_EQ(out[1].length, 25u);
  EXPECT_EQ(out[2].start, 200u);
  // The second argument is the largest gap to bridge: 10 to 12 is 2 and joins, 10 to 13 is 3 and
  // does not.
  EXPECT_EQ(coalesce({{0, 10}, {12, 3}}, 2).size(), 1u);
  EXPECT_EQ(coalesce({{0, 10}, {13, 3}}, 2).size(), 2u);
}

} // namespace
} // namespace molvarin::http
