/*
 * Cuts a byte stream into lines and trims them by Unicode white space. push gathers bytes in buf_
 * until a line feed completes a line, and keeps the remainder for the next call. The helpers take
 * a sequence's length from its lead byte alone and do not check the bytes that follow.
 */
#include "sidecar/line_buffer.hpp"

#include "support/fs.hpp"

namespace molvarin::sidecar {

namespace {

// Length of the UTF-8 sequence starting with lead byte c (1 for stray bytes).
size_t seq_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

// The caller must make sure that i + len stays inside s. C2 A0 gives (2 << 6) | 0x20, which is
// 0xA0, a no-break space.
char32_t decode_at(std::string_view s, size_t i, size_t len) {
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
  case 2:
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  case 3:
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  case 4:
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  default:
    return b(0);
  }
}

// The White_Space property of Unicode.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string trim_unicode_space(std::string_view text) {
  // Walk code points, remembering where the first and last non-space ones are.
  size_t begin = std::string_view::npos, end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = seq_len(static_cast<unsigned char>(text[i]));
    // A sequence cut off by the end of the text is taken as a single byte, so decode_at does not
    // read past it.
    if (i + len > text.size()) len = 1;
    if (!is_space(decode_at(text, i, len))) {
      if (begin == std::string_view::npos) begin = i;
      end = i + len;
    }
    i += len;
  }
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, end - begin));
}

std::string first_code_points(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; count++) {
    size_t len = seq_len(static_cast<unsigned char>(text[i]));
    i += len;
  }
  // A truncated last sequence can push i beyond the end, hence the clamp.
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::vector<std::string> LineBuffer::push(std::string_view chunk) {
  buf_.append(chunk);
  std::vector<std::string> lines;
  size_t nl;
  while ((nl = buf_.find('\n')) != std::string::npos) {
    std::string line = trim_unicode_space(fs::utf8_lossy(std::string_view(buf_).substr(0, nl + 1)));
    buf_.erase(0, nl + 1);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace molvarin::sidecar
