// Unicode case mapping from the system's tables.
#pragma once

namespace molvarin::platform {

// The simple lower-case mapping of one Unicode code point (itself when it has none),
// and whether it is an upper- or lower-case letter, from the system's Unicode tables.
char32_t lower_code_point(char32_t c);
bool is_cased_letter(char32_t c);

} // namespace molvarin::platform
