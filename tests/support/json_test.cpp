#include "support/json/json.hpp"

#include <gtest/gtest.h>

namespace molvarin {
namespace {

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
  const char *text = R"({"z":1,"a":[{"b":2.5},[3,null],"s"],"m":{"y":true,"x":{}},"e":[]})";
  EXPECT_EQ(to_compact(parse_ordered_json(text).value()), text);
  EXPECT_EQ(to_compact(parse_json(text).value()),
            R"({"a":[{"b":2.5},[3,null],"s"],"e":[],"m":{"x":{},"y":true},"z":1})");
  EXPECT_EQ(to_compact(parse_json("-7").value()), "-7");
}

TEST(StrictJson, SyntaxErrorsCarryTheParserText) {
  auto r = parse_json("{\"a\":");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
  EXPECT_NE(r.error().front(), '[');
}

TEST(StrictJson, LeadingByteOrderMarkIsAnError) {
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
    auto doc = parse_json(std::string("{\"n\":") + c.value + "}").value();
    auto r = FieldReader::of(doc, "struct T").value();
    auto u32 = r.opt_u32("n");
    EXPECT_EQ(u32.ok(), c.u32_ok) << c.value;
    if (!u32.ok()) { EXPECT_EQ(u32.error(), c.error_u32); }
    EXPECT_EQ(r.opt_u64("n").ok(), c.u64_ok) << c.value;
  }
}

TEST(FieldReaderTest, AbsentAndNullAreNotSetButRequiredNeedsTheKey) {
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
  EXPECT_EQ(to_pretty(s), "{\n  \"a\": {\n    \"b\": 2.5,\n    \"y\": true\n  },\n  \"z\": 1\n}");
  // Invalid UTF-8 in a string is replaced rather than aborting the write.
  EXPECT_EQ(to_compact(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

} // namespace
} // namespace molvarin
