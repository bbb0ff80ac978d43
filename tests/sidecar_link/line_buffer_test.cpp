#include <gtest/gtest.h>

#include "sidecar_link/line_buffer.hpp"

namespace molvarin::sidecar_link {
namespace {

struct ChunkCase {
  const char *name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
  std::string pending;
};

TEST(LineBuffer, SplitsChunksIntoTrimmedLines) {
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

TEST(LineBuffer, FirstCodePointsCountsCharactersNotBytes) {
  EXPECT_EQ(first_code_points("abc", 2), "ab");
  EXPECT_EQ(first_code_points("abc", 50), "abc");
  EXPECT_EQ(first_code_points("\xE3\x81\x82\xE3\x81\x84x", 2), "\xE3\x81\x82\xE3\x81\x84");
}

} // namespace
} // namespace molvarin::sidecar_link
