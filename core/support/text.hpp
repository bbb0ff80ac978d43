// Small text rules shared by the feature modules: Unicode white space,
// ASCII case, full Unicode lower-casing of UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace molvarin::text {

// Strips leading and trailing Unicode White_Space (ASCII blanks, NBSP,
// ideographic space, line and paragraph separators, ...).
std::string_view trim(std::string_view s);

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool ends_with_ascii_ci(std::string_view s, std::string_view suffix);

// Full Unicode lower-casing of UTF-8 text; invalid bytes are kept as they are.
std::string unicode_lower(std::string_view utf8);

bool is_blank(std::string_view s); // empty after trim
// A C0 control character or DEL: a file system cuts a path at NUL, and none
// of them belongs in a name that reaches the disk.
bool has_control_char(std::string_view s);
// An unsigned 32-bit decimal number, a leading '+' allowed; nothing else around it.
std::optional<uint32_t> parse_u32(std::string_view s);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX with upper-case hex digits.
std::string percent_encode(std::string_view s);

// Where UTF-8 first breaks: the index, and the length of the broken sequence
// (0 when the input ends inside it).
struct Utf8Fault {
  size_t index;
  size_t length;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view s);
// "invalid utf-8 sequence of 1 bytes from index 3" / "incomplete utf-8 byte sequence from index 3".
std::string utf8_fault_text(const Utf8Fault &f);

} // namespace molvarin::text
