#include "case_map.hpp"
#include "support/system/win32.hpp"

namespace molvarin::platform {

namespace {
// One code point as UTF-16 (one unit, or a surrogate pair).
int to_units(char32_t c, wchar_t *out) {
  if (c < 0x10000) {
    out[0] = static_cast<wchar_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

char32_t from_units(const wchar_t *u, int n) {
  if (n == 2) return 0x10000 + ((static_cast<char32_t>(u[0]) - 0xD800) << 10) + (static_cast<char32_t>(u[1]) - 0xDC00);
  return static_cast<char32_t>(u[0]);
}
} // namespace

// The system's lower-case mapping without a language's rules (LCMapStringEx, invariant
// locale); the linguistic table is the one that holds all of Unicode's simple
// mappings (the Kelvin sign to k among them).
char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t in[2], out[4];
  int n = to_units(c, in);
  int m = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in, n, out, 4, nullptr,
                          nullptr, 0);
  if (m != n) return c;
  return from_units(out, m);
}

bool is_cased_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  wchar_t in[2];
  int n = to_units(c, in);
  WORD types[2] = {0, 0};
  if (!::GetStringTypeW(CT_CTYPE1, in, n, types)) return false;
  return (types[0] & (C1_UPPER | C1_LOWER)) != 0;
}

} // namespace molvarin::platform
