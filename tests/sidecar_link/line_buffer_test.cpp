/*
 * Checks how streamed bytes become lines: chunks go in with push, finished lines come out, and the
 * unfinished rest stays in pending. LineBuffer is tested for trimming, UTF-8 repair and its size
 * limit, LineSplitter for where it cuts a line that is too long. The helpers bounded_line and
 * first_code_points are checked on single strings.
 */
#include <gtest/gtest.h>

#include "sidecar_link/line_buffer.hpp"

namespace molvarin::sidecar_link {
namespace {

struct ChunkCase {
  const char *name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
  // What the buffer still holds after the last chunk, with no line feed seen yet.
  std::string pending;
};

TEST(LineBuffer, SplitsChunksIntoTrimmedLines) {
  // A character split between chunks must come out whole, while a byte that can never be valid
  // becomes U+FFFD. That expected text is written as two literals because the b would otherwise be
  // read as part of the hex escape.
  const ChunkCase cases[] = {
      {"one line in two chunks", {"ab", "c\n"}, {"abc"}, ""},
      {"two lines in one chunk", {"x\ny\n"}, {"x", "y"}, ""},
      {"carriage return and spaces trimmed", {"  hi there \r\n"}, {"hi there"}, ""},
      {"blank and white-space-only lines vanish", {"\n", "   \n\t\r\n", "\xC2\xA0\xE3\x80\x80\n"}, {}, ""},
      {"unfinished last line waits", {"done\npart"}, {"done"}, "part"},
      {"no-break space and ideographic space trimmed", {"\xC2\xA0word\xE3\x80\x80\n"}, {"word"}, ""},
      {"invalid UTF-8 replaced",
       {"a\xFF", "b\n"},
       {"a\xEF\xBF\xBD"
        "b"},
       ""},
      {"multi-byte character split across chunks", {"\xE3\x81", "\x82\n"}, {"\xE3\x81\x82"}, ""},
  };
  for (const auto &c : cases) {
    LineBuffer buf;
    std::vector<std::string> got;
    for (const auto &chunk : c.chunks)
      for (auto &l : buf.push(chunk))
        got.push_back(l);
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_EQ(buf.pending(), c.pending) << c.name;
  }
}

TEST(LineBuffer, AnOverlongLineKeepsItsStartMarkedAndHoldsNoMore) {
  LineBuffer buf;
  std::vector<std::string> got;
  // One chunk is 65536 bytes, exactly the limit, so the first push fills the line and later ones
  // must add nothing. The "tail" is dropped too, and its line feed ends the cut line.
  std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 1600; i++) { // 100 MiB without a line feed
    for (auto &l : buf.push(chunk))
      got.push_back(l);
    ASSERT_LE(buf.pending().size(), kMaxLineBytes);
  }
  EXPECT_TRUE(got.empty());
  for (auto &l : buf.push("tail\nnext line\n"))
    got.push_back(l);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(kMaxLineBytes, 'x') + " [line cut at 65536 bytes]");
  EXPECT_EQ(got[1], "next line");
}

TEST(LineSplitter, CutsAtACharacterBoundaryAndKeepsShortLinesWhole) {
  struct Case {
    std::string input;
    std::size_t max;
    std::vector<std::pair<std::string, bool>> lines;
  };
  const std::string a = "\xE3\x81\x82"; // three bytes
  // With a limit of 4, "ab" plus the three-byte character needs 5 bytes, so the cut falls back to
  // 2; "a" plus it fits exactly and is not marked as cut.
  const Case cases[] = {
      {"abcd\nab\n", 4, {{"abcd", false}, {"ab", false}}},
      {"abcde\n", 4, {{"abcd", true}}},
      {"ab" + a + "\n", 4, {{"ab", true}}},
      {"a" + a + "\n", 4, {{"a" + a, false}}},
      {"a" + a + "zz\nq", 4, {{"a" + a, true}, {"q", false}}},
  };
  for (const auto &c : cases) {
    // Steps of 1 and 3 bytes also split inside the character, and the result must not depend on
    // that.
    for (std::size_t step : {std::size_t(1), std::size_t(3), c.input.size()}) {
      LineSplitter split(c.max);
      std::vector<std::pair<std::string, bool>> got;
      auto each = [&](std::string_view l, bool cut) { got.emplace_back(std::string(l), cut); };
      for (std::size_t i = 0; i < c.input.size(); i += step)
        split.push(std::string_view(c.input).substr(i, step), each);
      // Delivers a last line without a line feed, such as "q".
      split.flush(each);
      EXPECT_EQ(got, c.lines) << c.input << " in steps of " << step;
    }
  }
  EXPECT_EQ(bounded_line(std::string(10, 'y'), 4), "yyyy [line cut at 4 bytes]");
  EXPECT_EQ(bounded_line("short", 5), "short");
}

TEST(LineBuffer, FirstCodePointsCountsCharactersNotBytes) {
  EXPECT_EQ(first_code_points("abc", 2), "ab");
  EXPECT_EQ(first_code_points("abc", 50), "abc");
  EXPECT_EQ(first_code_points("\xE3\x81\x82\xE3\x81\x84x", 2), "\xE3\x81\x82\xE3\x81\x84");
}

} // namespace
} // namespace molvarin::sidecar_link
