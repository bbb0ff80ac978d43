// Small text rules shared by the feature modules: Unicode white space,
// ASCII case, full Unicode lower-casing of UTF-8 text.
#pragma once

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

} // namespace molvarin::text
