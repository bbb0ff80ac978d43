// Text encodings to UTF-8, by the system's converter (iconv in encoding_linux.cpp).
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::encoding {

enum class Charset { Cp932, Utf16Le, Utf16Be, Cp437 };

// Converts bytes in the given encoding to UTF-8; bytes that do not decode are an
// error naming the charset. CP932 is Shift_JIS as Windows reads it: 0x5C stays "\".
Result<std::string> to_utf8(std::string_view bytes, Charset from);
// Same, with every byte sequence that does not decode replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes, Charset from);

} // namespace molvarin::encoding
