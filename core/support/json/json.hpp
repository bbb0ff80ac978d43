// Strict JSON helpers shared by every module: duplicate-key rejection,
// range-checked integers, absent-versus-null, fixed-order and sorted output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace molvarin {

using json = nlohmann::json;                 // members in ascending key order
using ordered_json = nlohmann::ordered_json; // members in insertion order

enum class Duplicates { Reject, Allow };

// Deepest nesting of arrays and objects any parse accepts. Every JSON the
// launcher reads (files, servers, the page, standard input) goes through the
// parsers below, so every value walks, copies and prints within this depth.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses text; with Duplicates::Reject a key given twice in one object fails,
// with Duplicates::Allow the last value of such a key wins. Nesting deeper
// than kMaxJsonDepth fails.
// A leading byte-order mark is an error: callers that accept one drop it first.
Result<json> parse_json(std::string_view text, Duplicates dup = Duplicates::Reject);
Result<ordered_json> parse_ordered_json(std::string_view text, Duplicates dup = Duplicates::Reject);

// The same value in the other member order, copied without recursion.
ordered_json to_ordered(const json &v);
json to_sorted(const ordered_json &v);

// Compact text (no spaces), invalid UTF-8 replaced rather than thrown on.
std::string to_compact(const json &v);
std::string to_compact(const ordered_json &v);
// Two-space indentation.
std::string to_pretty(const json &v);
std::string to_pretty(const ordered_json &v);

// How a value is named in a type error, e.g. `string "abc"`, `integer `-1``.
std::string describe_unexpected(const json &v);
std::string describe_unexpected(const ordered_json &v);

// Reads the members of one JSON object as record fields. Absent and null are
// both "not set"; a present value of the wrong type is an error naming it.
template <class J> class BasicFieldReader {
public:
  // Fails with "invalid type: ..., expected <what>" unless v is an object.
  static Result<BasicFieldReader> of(const J &v, std::string_view what);

  bool has(std::string_view key) const;     // present and not null
  const J *raw(std::string_view key) const; // present (may be null)

  Result<std::optional<std::string>> opt_string(std::string_view key) const;
  Result<std::optional<bool>> opt_bool(std::string_view key) const;
  Result<std::optional<uint32_t>> opt_u32(std::string_view key) const;
  Result<std::optional<uint64_t>> opt_u64(std::string_view key) const;
  Result<std::optional<int64_t>> opt_i64(std::string_view key) const;

  Result<std::string> req_string(std::string_view key) const;
  Result<bool> req_bool(std::string_view key) const;
  Result<uint64_t> req_u64(std::string_view key) const;
  Result<int64_t> req_i64(std::string_view key) const;
  // Any JSON value, null included, but the key must be present.
  Result<J> req_any(std::string_view key) const;

private:
  explicit BasicFieldReader(const J *obj) : obj_(obj) {}
  const J *obj_;
};

using FieldReader = BasicFieldReader<json>;
using OrderedFieldReader = BasicFieldReader<ordered_json>;

// Single-value conversions with the same error texts as the reader.
template <class J> Result<std::string> json_as_string(const J &v);
template <class J> Result<bool> json_as_bool(const J &v);
template <class J> Result<uint64_t> json_as_unsigned(const J &v, uint64_t max, std::string_view type_name);
template <class J> Result<int64_t> json_as_i64(const J &v);

} // namespace molvarin
