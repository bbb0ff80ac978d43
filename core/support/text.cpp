#include "text.hpp"

#include <charconv>
#include <cstdint>

#include "platform.hpp"

namespace molvarin::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the well-formed sequence starting at s[i]; len 0 when it is not one.
char32_t decode_at(std::string_view s, size_t i, size_t &len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 0;
  if (c < 0x80) {
    len = 1;
    return c;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  len = n;
  return cp;
}

// Start of the code point that ends just before position end.
size_t previous_start(std::string_view s, size_t end) {
  // end must be above 0. The walk passes at most three continuation bytes, the most a character
  // can have; in broken text the result may not start a character, so callers decode there to find
  // out.
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    --i;
  return i;
}

void encode(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

} // namespace

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size(), len = 0;
  while (b < e) {
    char32_t cp = decode_at(s, b, len);
    if (len == 0 || !is_white_space(cp)) break;
    b += len;
  }
  while (e > b) {
    size_t start = previous_start(s, e);
    char32_t cp = decode_at(s, start, len);
    if (len == 0 || start + len != e || !is_white_space(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
  // The size test comes first; without it the subtraction would wrap for a suffix longer than s.
  return s.size() >= suffix.size() && iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0, len = 0;
  // Code points are mapped one by one; the two mappings that are not one code
  // point to one (dotted capital I, and sigma at the end of a word) follow the
  // Unicode special-casing rules.
  auto cased_before = [&](size_t at) {
    while (at > 0) {
      size_t st = previous_start(s, at), l = 0;
      char32_t c = decode_at(s, st, l);
      if (l == 0) return false;
      if (c == 0x0307 || (c >= 0x0300 && c <= 0x036F)) { // case-ignorable marks
        at = st;
        continue;
      }
      return platform::is_cased_letter(c);
    }
    return false;
  };
  auto cased_after = [&](size_t at) {
    while (at < s.size()) {
      size_t l = 0;
      char32_t c = decode_at(s, at, l);
      if (l == 0) return false;
      if (c >= 0x0300 && c <= 0x036F) {
        at += l;
        continue;
      }
      return platform::is_cased_letter(c);
    }
    return false;
  };
  while (i < s.size()) {
    char32_t cp = decode_at(s, i, len);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    if (cp == 0x0130) {
      encode(out, 'i');
      encode(out, 0x0307);
    } else if (cp == 0x03A3) {
      encode(out, cased_before(i) && !cased_after(i + len) ? 0x03C2 : 0x03C3);
    } else {
      encode(out, platform::lower_code_point(cp));
    }
    i += len;
  }
  return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; 0 when it is not valid there.
size_t utf8_seq_len(std::string_view s, size_t i, uint32_t &cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

} // namespace

bool has_control_char(std::string_view s) {
  // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and count as
  // control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first: byte 0xC3 gives 12 and 3, so %C3.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp;
    size_t n = utf8_seq_len(s, i, cp);
    if (n > 0) {
      i += n;
      continue;
    }
    // Length of the valid prefix of the broken sequence, to tell a cut-off end
    // from a wrong byte.
    size_t k = i + 1;
    while (k < s.size() && k - i < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
      k++;
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t want = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (want > 0 && k == s.size() && k - i < want) return Utf8Fault{i, 0};
    return Utf8Fault{i, want > 0 && k - i > 1 ? k - i : 1};
  }
  return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault &f) {
  if (f.length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(f.index);
  return "invalid utf-8 sequence of " + std::to_string(f.length) + " bytes from index " + std::to_string(f.index);
}

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

} // namespace molvarin::text
