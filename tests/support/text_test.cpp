/*
 * Checks the string helpers, mostly with tables of input and expected output run in a loop that
 * prints the input of a failing row. The helpers cover trimming, lower-casing, readable sizes,
 * percent and form coding, UTF-8 decoding and number parsing. Invalid bytes pass through trimming
 * and lower-casing unchanged, while the strict parsers return an empty optional instead of a
 * partial result. The UTF-8 decoder and the fault finder must agree on how many bytes a fault
 * spans.
 */
#include "support/strings/text.hpp"

#include <gtest/gtest.h>

namespace molvarin::text {
namespace {

// Only the ends are trimmed: the space inside "a b" stays, and a text of nothing but white space
// becomes empty.
TEST(Text, TrimUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  fabric \t\n", "fabric"},
      {"\u3000forge\u00A0", "forge"}, // ideographic space, no-break space
      {"\u2028a b\u2029", "a b"},
      {"", ""},
      {" \t ", ""},
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"x\xff ", "x\xff"}, // invalid byte kept
  };
  for (const auto &c : cases)
    EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, UnicodeLower) {
  // Lower-casing can change the byte length: U+0130 grows from two bytes to three, and the Kelvin
  // sign shrinks from three to one. The last row splits its literals because a hex escape would
  // otherwise swallow the A that follows.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"BETA", "beta"},
      {"EvEnT", "event"},
      {"\u00c9T\u00c9", "\u00e9t\u00e9"},                       // Latin-1
      {"\u0411\u0415\u0422\u0410", "\u0431\u0435\u0442\u0430"}, // Cyrillic
      {"\u0130", "i\u0307"},                                    // dotted capital I becomes two code points
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"}, // final sigma
      {"\u03A3\u0391", "\u03C3\u03B1"},                         // sigma not at the end
      {"\u212A", "k"},                                          // Kelvin sign
      {"\uFF22\uFF25\uFF34\uFF21", "\uFF42\uFF45\uFF54\uFF41"}, // full-width
      {"\xff"
       "A",
       "\xff"
       "a"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(Text, ByteSizesForPeople) {
  using text::Round;
  // Units step by 1000, with one decimal below ten and none from ten on. 1001 bytes is 1.001 KB,
  // so it shows as 1.1 rounded up and 1.0 rounded down. An exact 1.2 GB stays put when rounded up,
  // and 9.95 GB rounds up to 10.0 and so loses its decimal.
  const struct {
    uint64_t bytes;
    Round round;
    const char *text;
  } cases[] = {
      {0, Round::Up, "0 bytes"},
      {1, Round::Down, "1 byte"},
      {999, Round::Up, "999 bytes"},
      {1000, Round::Up, "1.0 KB"},
      {1001, Round::Up, "1.1 KB"},
      {1001, Round::Down, "1.0 KB"},
      {300'000'000, Round::Down, "300 MB"},
      {314'572'800, Round::Down, "314 MB"},
      {314'572'800, Round::Up, "315 MB"},
      {1'200'000'000, Round::Up, "1.2 GB"},
      {1'234'567'890, Round::Up, "1.3 GB"},
      {1'234'567'890, Round::Down, "1.2 GB"},
      {9'950'000'000, Round::Up, "10 GB"},
      {1'048'577, Round::Up, "1.1 MB"},   // one MiB and a byte, next to
      {1'048'576, Round::Down, "1.0 MB"}, // one MiB: a need above a space never reads equal
      {uint64_t(1) << 50, Round::Up, "1.2 PB"},
      {UINT64_MAX, Round::Down, "18 EB"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(text::byte_size(c.bytes, c.round), c.text) << c.bytes;
}

TEST(Text, AsciiCase) {
  EXPECT_EQ(ascii_lower("Fabric \u00c9"), "fabric \u00c9");
  EXPECT_TRUE(ends_with_ascii_ci("mod.JAR", ".jar"));
  // A text shorter than the suffix must give false without reading before its start.
  EXPECT_FALSE(ends_with_ascii_ci("jar", ".jar"));
  EXPECT_TRUE(iequals_ascii("NeoForge", "neoforge"));
}

TEST(Text, PercentEncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(percent_encode("a-Z.0_~"), "a-Z.0_~");
  // A space becomes %20 and not a plus, which percent_decode would leave as a plus.
  EXPECT_EQ(percent_encode("mod pack+&/"), "mod%20pack%2B%26%2F");
  EXPECT_EQ(percent_encode("\xE3\x81\x82"), "%E3%81%82");
}

TEST(Text, ReadsHexDigitsOfEitherCase) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
  EXPECT_EQ(hex_digit_value('%'), -1);
}

TEST(Text, PercentDecodesStrictly) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // One bad escape fails the whole text. %00 is well formed but is refused too, so a decoded
  // result can't hide a NUL.
  const Case cases[] = {
      {"", std::string("")},         {"plain/path.js", std::string("plain/path.js")},
      {"a%20b", std::string("a b")}, {"%e3%81%82", std::string("\xE3\x81\x82")},
      {"%2E%2e", std::string("..")}, {"a+b", std::string("a+b")},
      {"%41", std::string("A")},     {"%", std::nullopt},
      {"%4", std::nullopt},          {"a%zz", std::nullopt},
      {"a%00b", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(Text, FormDecodesKeepingABadPercent) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In "%%41" the first percent isn't followed by two hex digits and is kept; decoding resumes at
  // the next one, where %41 gives A. The NUL row passes a length of 3 because a string built from
  // the bare literal would end at the NUL.
  const Case cases[] = {
      {"", ""},         {"code", "code"}, {"a+b", "a b"},   {"a%2Bb", "a+b"}, {"%e3%81%82", "\xE3\x81\x82"},
      {"100%", "100%"}, {"%4", "%4"},     {"%zz1", "%zz1"}, {"%%41", "%A"},   {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(form_decode(c.in), c.out) << c.in;
}

TEST(Text, FindsTheFirstUtf8Fault) {
  EXPECT_FALSE(find_utf8_fault("plain \xE3\x81\x82").has_value());
  auto bad = find_utf8_fault("ab\xFFz");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(utf8_fault_text(*bad), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_fault_text(*find_utf8_fault("ab\xE3\x81")), "incomplete utf-8 byte sequence from index 2");
  EXPECT_TRUE(find_utf8_fault("\xED\xA0\x80").has_value()); // a surrogate
}

TEST(Text, DecodesOneUtf8CharacterOrItsLongestWellFormedStart) {
  // A fault takes the longest start that could still have become a character. E3 81 followed by x
  // takes two bytes, so decoding resumes at x, while C0 can start nothing and takes one. The cut
  // flag marks only a sequence that the end of the text interrupts, which more input might
  // complete.
  struct Case {
    std::string in;
    char32_t cp;
    size_t length;
    bool valid, cut;
  } cases[] = {
      {"a", 'a', 1, true, false},
      {"\xC3\xA9", 0xE9, 2, true, false},
      {"\xE3\x80\x80", 0x3000, 3, true, false},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true, false},
      {"\xC0\xAF", 0xFFFD, 1, false, false},         // overlong lead byte
      {"\xE0\x80\x80", 0xFFFD, 1, false, false},     // overlong three-byte form
      {"\xED\xA0\x80", 0xFFFD, 1, false, false},     // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false, false}, // above U+10FFFF
      {"\xE3\x81x", 0xFFFD, 2, false, false},        // broken by a plain byte
      {"\xE3\x81", 0xFFFD, 2, false, true},          // the text ends inside it
      {"\x80", 0xFFFD, 1, false, false},             // a stray continuation byte
  };
  for (const auto &c : cases) {
    Utf8Char ch = decode_utf8(c.in, 0);
    EXPECT_EQ(ch.cp, c.cp) << c.in;
    EXPECT_EQ(ch.length, c.length) << c.in;
    EXPECT_EQ(ch.valid, c.valid) << c.in;
    EXPECT_EQ(ch.cut, c.cut) << c.in;
  }
  // The fault text counts the same bytes a replacement character stands for.
  EXPECT_EQ(utf8_fault_text(*find_utf8_fault("ab\xE3\x81x")), "invalid utf-8 sequence of 2 bytes from index 2");
}

TEST(Text, ParsesDecimalDigitsOnly) {
  // The limit itself is accepted and leading zeros don't count against it. 18446744073709551616 is
  // 2^64, which would wrap to 0 if overflow went unnoticed.
  struct Case {
    std::string in;
    uint64_t max;
    std::optional<uint64_t> out;
  } cases[] = {
      {"0", 10, 0},
      {"0065535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt}, // overflow
      {"", 10, std::nullopt},
      {"+1", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {" 1", 10, std::nullopt},
      {"1 ", 10, std::nullopt},
      {"1x", 10, std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse_decimal(c.in, c.max), c.out) << c.in;
  // Unlike parse_decimal, parse_u32 accepts a single leading plus.
  EXPECT_EQ(parse_u32("+4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
  EXPECT_EQ(parse_u32("++1"), std::nullopt);
}

} // namespace
} // namespace molvarin::text
