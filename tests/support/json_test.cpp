/*
 * Pins down how JSON text is read, converted and written: parsing refuses duplicate keys by
 * default and deep nesting or a leading byte-order mark in either mode, json sorts members by key
 * while ordered_json keeps their order, and FieldReader takes typed fields from an object. Many
 * errors are compared word for word, so a change of wording fails here.
 */
#include "support/json/json.hpp"

#include <gtest/gtest.h>

namespace molvarin {
namespace {

// A key may appear only once within one object; the same key in a sibling, parent or child object
// is no duplicate. Both parsers follow the rule, and Allow turns it off.
TEST(StrictJson, RejectsDuplicateKeysAtAnyDepth) {
  struct Case {
    const char *text;
    bool ok;
  };
  for (auto c : {Case{R"({"a":1,"b":2})", true}, Case{R"({"a":1,"a":2})", false}, Case{R"({"x":{"a":1,"a":1}})", false},
                 Case{R"([{"a":1},{"a":2}])", true}, Case{R"({"x":[{"k":1,"k":2}]})", false},
                 Case{R"({"a":{"b":1},"b":{"a":1}})", true}}) {
    EXPECT_EQ(parse_json(c.text).ok(), c.ok) << c.text;
    EXPECT_EQ(parse_ordered_json(c.text).ok(), c.ok) << c.text;
    EXPECT_TRUE(parse_json(c.text, Duplicates::Allow).ok()) << c.text;
  }
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})").error(), "duplicate field `a`");
}

TEST(StrictJson, BuildsNestedValuesInMemberOrder) {
  // The members are deliberately not in alphabetical order. The ordered parser must give back the
  // very same text, while the other sorts members at every level and leaves the order of array
  // elements alone.
  const char *text = R"({"z":1,"a":[{"b":2.5},[3,null],"s"],"m":{"y":true,"x":{}},"e":[]})";
  EXPECT_EQ(to_compact(parse_ordered_json(text).value()), text);
  EXPECT_EQ(to_compact(parse_json(text).value()),
            R"({"a":[{"b":2.5},[3,null],"s"],"e":[],"m":{"x":{},"y":true},"z":1})");
  EXPECT_EQ(to_compact(parse_json("-7").value()), "-7");
}

TEST(StrictJson, NestingIsBoundedInEveryModeAndOrder) {
  // Builds text nested exactly depth levels deep. Depth 2 gives [[1]] for arrays and {"k":{}} for
  // objects, where the innermost object stays empty and inner is not used.
  auto nested = [](std::size_t depth, char open, char close, const std::string &inner) {
    std::string key = open == '{' ? "\"k\":" : "";
    std::string s;
    for (std::size_t i = 0; i < depth; i++)
      s += std::string(1, open) + (i + 1 < depth ? key : "");
    s += open == '{' ? "" : inner;
    return s + std::string(depth, close);
  };
  // Exactly the limit still parses; one level more, below, does not.
  for (const std::string &deepest : {nested(kMaxJsonDepth, '[', ']', "1"), nested(kMaxJsonDepth, '{', '}', "")}) {
    EXPECT_TRUE(parse_json(deepest).ok());
    EXPECT_TRUE(parse_json(deepest, Duplicates::Allow).ok());
    EXPECT_TRUE(parse_ordered_json(deepest).ok());
  }
  // One level more, and the megabytes of brackets that used to end the process
  // (closed or not): refused with the same text, whatever the reader.
  for (const std::string &deep : {nested(kMaxJsonDepth + 1, '[', ']', "1"), nested(kMaxJsonDepth + 1, '{', '}', ""),
                                  std::string(1 << 20, '['), std::string(200000, '[') + std::string(200000, ']'),
                                  R"({"id":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}) {
    for (auto r : {parse_json(deep), parse_json(deep, Duplicates::Allow)}) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "nested more than 128 arrays and objects deep");
    }
    EXPECT_FALSE(parse_ordered_json(deep).ok());
  }
}

TEST(StrictJson, AllowLetsTheLastDuplicateWinAtTheFirstPlace) {
  // The later value replaces the earlier one whole, even when its type differs, as with 1 and the
  // object here.
  EXPECT_EQ(to_compact(parse_ordered_json(R"({"b":1,"a":[2],"b":{"c":3}})", Duplicates::Allow).value()),
            R"({"b":{"c":3},"a":[2]})");
  EXPECT_EQ(to_compact(parse_json(R"({"b":1,"a":2,"b":3})", Duplicates::Allow).value()), R"({"a":2,"b":3})");
}

TEST(StrictJson, CopiesBetweenMemberOrdersKeepEveryValue) {
  const char *text = R"({"z":[1,{"y":null,"b":"s"}],"a":{"q":[[],{}],"c":-2.5},"m":true})";
  ordered_json ordered = parse_ordered_json(text).value();
  json sorted = to_sorted(ordered);
  EXPECT_EQ(sorted, parse_json(text).value());
  EXPECT_EQ(to_compact(to_ordered(sorted)), to_compact(sorted)); // sorted order kept in the copy
  // The original order is lost on the way through the sorted form, so the copy back comes out
  // alphabetical at every level.
  EXPECT_EQ(to_compact(to_ordered(to_sorted(ordered))),
            R"({"a":{"c":-2.5,"q":[[],{}]},"m":true,"z":[1,{"b":"s","y":null}]})");
  // A value built deeper than any parse gives is copied without using the stack.
  json deep = 1;
  // Each turn wraps the value in one more array; moving it in avoids copying all the levels below.
  for (int i = 0; i < 200000; i++)
    deep = json::array({std::move(deep)});
  ordered_json copy = to_ordered(deep);
  // The copy is walked with a pointer, one level a turn, because comparing values this deep would
  // recurse once for every level.
  const ordered_json *at = &copy;
  int depth = 0;
  while (at->is_array()) {
    at = &(*at)[0];
    depth++;
  }
  EXPECT_EQ(depth, 200000);
  EXPECT_EQ(*at, 1);
}

TEST(StrictJson, SyntaxErrorsCarryTheParserText) {
  auto r = parse_json("{\"a\":");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
  // The JSON library's exception text starts with an identifier in square brackets; the error must
  // come without it.
  EXPECT_NE(r.error().front(), '[');
}

TEST(StrictJson, LeadingByteOrderMarkIsAnError) {
  // The library itself skips a leading mark, so both modes need a check of their own to refuse it.
  for (auto dup : {Duplicates::Reject, Duplicates::Allow}) {
    auto r = parse_json("\xEF\xBB\xBF{\"a\":1}", dup);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("byte-order mark"), std::string::npos) << r.error();
    EXPECT_FALSE(parse_ordered_json("\xEF\xBB\xBF[]", dup).ok());
  }
  // Only at the start: inside a string it is text.
  EXPECT_EQ(parse_json("[\"\xEF\xBB\xBF\"]").value()[0], "\xEF\xBB\xBF");
}

TEST(FieldReaderTest, IntegerRangesAndTypes) {
  // The rows sit on the limits: 4294967295 is the largest u32, and one more fits only u64, whose
  // largest value is 18446744073709551615. A number out of range is an invalid value, while a
  // fraction, string or boolean is an invalid type.
  struct Case {
    const char *value;
    bool u32_ok;
    bool u64_ok;
    const char *error_u32;
  };
  for (auto c : {
           Case{"0", true, true, ""},
           Case{"4294967295", true, true, ""},
           Case{"4294967296", false, true, "invalid value: integer `4294967296`, expected u32"},
           Case{"18446744073709551615", false, true, "invalid value: integer `18446744073709551615`, expected u32"},
           Case{"-1", false, false, "invalid value: integer `-1`, expected u32"},
           Case{"1.5", false, false, "invalid type: floating point `1.5`, expected u32"},
           Case{"\"5\"", false, false, "invalid type: string \"5\", expected u32"},
           Case{"true", false, false, "invalid type: boolean `true`, expected u32"},
       }) {
    // The value is pasted in as raw JSON, so the row's text also decides its type.
    auto doc = parse_json(std::string("{\"n\":") + c.value + "}").value();
    auto r = FieldReader::of(doc, "struct T").value();
    auto u32 = r.opt_u32("n");
    EXPECT_EQ(u32.ok(), c.u32_ok) << c.value;
    if (!u32.ok()) { EXPECT_EQ(u32.error(), c.error_u32); }
    EXPECT_EQ(r.opt_u64("n").ok(), c.u64_ok) << c.value;
  }
}

TEST(FieldReaderTest, AbsentAndNullAreNotSetButRequiredNeedsTheKey) {
  // Optional readers treat null like a missing key. Required ones tell them apart: a missing key
  // is reported as missing and null as a wrong type, while req_any accepts null because the key is
  // there.
  auto doc = parse_json(R"({"a":null,"s":"x"})").value();
  auto r = FieldReader::of(doc, "struct T").value();
  EXPECT_FALSE(r.opt_string("a").value().has_value());
  EXPECT_FALSE(r.opt_string("missing").value().has_value());
  EXPECT_EQ(r.opt_string("s").value(), "x");
  EXPECT_EQ(r.req_string("missing").error(), "missing field `missing`");
  EXPECT_EQ(r.req_string("a").error(), "invalid type: null, expected a string");
  EXPECT_TRUE(r.req_any("a").ok());
  EXPECT_EQ(FieldReader::of(json::array(), "struct T").error(), "invalid type: sequence, expected struct T");
}

TEST(JsonOutput, CompactOrderedSortedAndPretty) {
  ordered_json o = ordered_json::object();
  o["z"] = 1;
  o["a"] = nullptr;
  o["m"] = "ü";
  EXPECT_EQ(to_compact(o), R"({"z":1,"a":null,"m":"ü"})");
  json s = json::object();
  s["z"] = 1;
  s["a"] = json{{"y", true}, {"b", 2.5}};
  EXPECT_EQ(to_compact(s), R"({"a":{"b":2.5,"y":true},"z":1})");
  // Pretty output indents by two spaces, sorts like the compact form and ends without a line
  // break.
  EXPECT_EQ(to_pretty(s), "{\n  \"a\": {\n    \"b\": 2.5,\n    \"y\": true\n  },\n  \"z\": 1\n}");
  // Invalid UTF-8 in a string is replaced rather than aborting the write.
  EXPECT_EQ(to_compact(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

} // namespace
} // namespace molvarin
