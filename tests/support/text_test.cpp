#include "support/text.hpp"

#include <gtest/gtest.h>

namespace molvarin::text {
namespace {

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

TEST(Text, AsciiCase) {
  EXPECT_EQ(ascii_lower("Fabric \u00c9"), "fabric \u00c9");
  EXPECT_TRUE(ends_with_ascii_ci("mod.JAR", ".jar"));
  EXPECT_FALSE(ends_with_ascii_ci("jar", ".jar"));
  EXPECT_TRUE(iequals_ascii("NeoForge", "neoforge"));
}

TEST(Text, PercentEncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(percent_encode("a-Z.0_~"), "a-Z.0_~");
  EXPECT_EQ(percent_encode("mod pack+&/"), "mod%20pack%2B%26%2F");
  EXPECT_EQ(percent_encode("\xE3\x81\x82"), "%E3%81%82");
}

TEST(Text, FindsTheFirstUtf8Fault) {
  EXPECT_FALSE(find_utf8_fault("plain \xE3\x81\x82").has_value());
  auto bad = find_utf8_fault("ab\xFFz");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(utf8_fault_text(*bad), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_fault_text(*find_utf8_fault("ab\xE3\x81")), "incomplete utf-8 byte sequence from index 2");
  EXPECT_TRUE(find_utf8_fault("\xED\xA0\x80").has_value()); // a surrogate
}

} // namespace
} // namespace molvarin::text
