// Standard base64 ("+", "/", "=" padding), strict: no blanks, no line breaks,
// padding only at the end, unused bits of the last symbol zero.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::base64 {

Result<std::string> decode(std::string_view text);
// The same after dropping every space, tab, carriage return and line feed, as
// the `base64` tool wraps its output at 76 columns.
Result<std::string> decode_ignoring_blanks(std::string_view text);
std::string encode(std::string_view bytes);

} // namespace molvarin::base64
