#include "text.hpp"

#include <charconv>
#include <cstdint>
#include <iterator>

#include "case_map.hpp"

namespace molvarin::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_ascii(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(set) - b + 1);
}

Utf8Char decode_utf8(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true, false};
  // Lead byte ranges and the allowed range of the second byte keep out
  // overlong forms, surrogates and code points above U+10FFFF.
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (n == 0) return {0xFFFD, 1, false, false};
  char32_t cp = c & (0x7F >> n);
  size_t k = 1;
  for (; k < n && i + k < s.size(); ++k) {
    unsigned char cc = b(i + k);
    if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (k == n) return {cp, n, true, false};
  return {0xFFFD, k, false, i + k == s.size()};
}

namespace {

// Start of the code point that ends just before position end.
size_t previous_start(std::string_view s, size_t end) {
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
  size_t b = 0, e = s.size();
  while (b < e) {
    Utf8Char ch = decode_utf8(s, b);
    if (!ch.valid || !is_white_space(ch.cp)) break;
    b += ch.length;
  }
  while (e > b) {
    size_t start = previous_start(s, e);
    Utf8Char ch = decode_utf8(s, start);
    if (!ch.valid || start + ch.length != e || !is_white_space(ch.cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  // Code points are mapped one by one; the two mappings that are not one code
  // point to one (dotted capital I, and sigma at the end of a word) follow the
  // Unicode special-casing rules.
  auto cased_before = [&](size_t at) {
    while (at > 0) {
      size_t st = previous_start(s, at);
      Utf8Char ch = decode_utf8(s, st);
      if (!ch.valid) return false;
      char32_t c = ch.cp;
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
      Utf8Char ch = decode_utf8(s, at);
      if (!ch.valid) return false;
      char32_t c = ch.cp;
      if (c >= 0x0300 && c <= 0x036F) {
        at += ch.length;
        continue;
      }
      return platform::is_cased_letter(c);
    }
    return false;
  };
  while (i < s.size()) {
    Utf8Char ch = decode_utf8(s, i);
    if (!ch.valid) {
      out += s[i++];
      continue;
    }
    char32_t cp = ch.cp;
    size_t len = ch.length;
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

bool has_control_char(std::string_view s) {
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
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string join(const std::vector<std::string> &parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {
// The byte of "%XX" at s[i], or nothing when s[i] does not start one.
std::optional<char> escaped_byte(std::string_view s, size_t i) {
  if (s[i] != '%' || i + 2 >= s.size()) return std::nullopt;
  int hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<char>(hi * 16 + lo);
}
} // namespace

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    auto c = escaped_byte(s, i);
    if (!c || *c == '\0') return std::nullopt;
    out += *c;
    i += 2;
  }
  return out;
}

std::string form_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (auto c = escaped_byte(s, i)) {
      out += *c;
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Utf8Char ch = decode_utf8(s, i);
    if (!ch.valid) return Utf8Fault{i, ch.cut ? 0 : ch.length};
    i += ch.length;
  }
  return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault &f) {
  if (f.length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(f.index);
  return "invalid utf-8 sequence of " + std::to_string(f.length) + " bytes from index " + std::to_string(f.index);
}

std::optional<uint64_t> parse_decimal(std::string_view digits, uint64_t max) {
  uint64_t v = 0;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size() || v > max) return std::nullopt;
  return v;
}

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  auto v = parse_decimal(s, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::string byte_size(uint64_t bytes, Round round) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char *const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Tenths of the largest unit that leaves at least one whole: exact in
  // integers, so the direction of rounding always holds.
  size_t u = 0;
  uint64_t unit = 1000;
  while (u + 1 < std::size(kUnits) && bytes / unit >= 1000) {
    unit *= 1000;
    u++;
  }
  uint64_t tenth = unit / 10;
  uint64_t tenths = bytes / tenth + (round == Round::Up && bytes % tenth != 0);
  if (tenths >= 100) {
    // Whole units from 10 on.
    uint64_t whole = bytes / unit + (round == Round::Up && bytes % unit != 0);
    return std::to_string(whole) + " " + kUnits[u];
  }
  std::string out = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[u];
  return out;
}

} // namespace molvarin::text
