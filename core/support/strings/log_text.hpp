// Text of a log someone else wrote (the game's latest.log, its crash reports):
// line by line, UTF-8 when the line is valid UTF-8, else Shift_JIS as Windows
// writes it (CP932, what a Japanese Windows Java prints), else UTF-8 with
// U+FFFD for every byte that does not decode. One stray byte never makes the
// whole log unreadable.
#pragma once

#include <string>
#include <string_view>

namespace molvarin {

std::string log_text_to_utf8(std::string_view bytes);

} // namespace molvarin
