// Small text rules shared by the feature modules: Unicode white space,
// ASCII case, full Unicode lower-casing of UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace molvarin::text {

// Strips leading and trailing Unicode White_Space (ASCII blanks, NBSP,
// ideographic space, line and paragraph separators, ...).
std::string_view trim(std::string_view s);
// Strips leading and trailing bytes found in set (ASCII white space by default).
std::string_view trim_ascii(std::string_view s, std::string_view set = " \t\r\n\v\f");
// The White_Space property of Unicode.
bool is_white_space(char32_t c);

char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool ends_with_ascii_ci(std::string_view s, std::string_view suffix);

// Full Unicode lower-casing of UTF-8 text; invalid bytes are kept as they are.
std::string unicode_lower(std::string_view utf8);

bool is_blank(std::string_view s); // empty after trim
// The parts with `sep` between them.
std::string join(const std::vector<std::string> &parts, std::string_view sep);
// A C0 control character or DEL: a file system cuts a path at NUL, and none
// of them belongs in a name that reaches the disk.
bool has_control_char(std::string_view s);
// ASCII digits only (no sign, no blanks) making a number no larger than max.
std::optional<uint64_t> parse_decimal(std::string_view digits, uint64_t max = UINT64_MAX);
// An unsigned 32-bit decimal number, a leading '+' allowed; nothing else around it.
std::optional<uint32_t> parse_u32(std::string_view s);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX with upper-case hex digits.
std::string percent_encode(std::string_view s);
// 0-15 for an ASCII hex digit of either case, else -1.
int hex_digit_value(char c);
// %XX as its byte; nothing when a '%' lacks two hex digits or a byte decodes
// to NUL (which would cut a path short).
std::optional<std::string> percent_decode(std::string_view s);
// Form decoding: '+' is a space, %XX a byte; a '%' without two hex digits stays.
std::string form_decode(std::string_view s);

// One UTF-8 character read at s[i] (i inside s).
struct Utf8Char {
  char32_t cp;   // U+FFFD when the bytes there are not well-formed
  size_t length; // bytes read: the whole sequence, else its longest well-formed start (at least 1)
  bool valid;
  bool cut; // not well-formed only because the text ends inside it
};
Utf8Char decode_utf8(std::string_view s, size_t i);

// Where UTF-8 first breaks: the index, and the length of the broken sequence
// (0 when the input ends inside it).
struct Utf8Fault {
  size_t index;
  size_t length;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view s);
// "invalid utf-8 sequence of 1 bytes from index 3" / "incomplete utf-8 byte sequence from index 3".
std::string utf8_fault_text(const Utf8Fault &f);

// A size for people, in decimal units: "512 bytes", "300 MB", "1.2 GB" (one
// decimal below 10 of a unit). Up rounds a need up, Down rounds what is there
// down, so a need greater than a space never reads as equal or smaller.
enum class Round { Up, Down };
std::string byte_size(uint64_t bytes, Round round);

} // namespace molvarin::text
