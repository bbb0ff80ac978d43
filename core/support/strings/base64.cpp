#include "base64.hpp"

#include <openssl/evp.h>

#include <vector>

namespace molvarin::base64 {

namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

Result<std::string> decode(std::string_view text) {
  // EVP_DecodeBlock skips blanks and ignores the meaning of padding, so the
  // form is checked here first.
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
    pad++;
  size_t body = text.size() - pad;
  for (size_t i = 0; i < body; i++) {
    if (symbol_value(text[i]) < 0) {
      return err("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                 std::to_string(i) + ".");
    }
  }
  if (text.size() % 4 != 0) {
    if (pad > 0) return err("Invalid padding");
    return err("Invalid input length");
  }
  if (body > 0) {
    int last = symbol_value(text[body - 1]);
    int unused = pad == 2 ? 0x0F : pad == 1 ? 0x03 : 0;
    if ((last & unused) != 0) {
      return err("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[body - 1])) + ", offset " +
                 std::to_string(body - 1) + ".");
    }
  }
  if (text.empty()) return std::string();
  std::vector<unsigned char> out(text.size() / 4 * 3);
  int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) < pad) return err("Invalid input length");
  return std::string(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(n) - pad);
}

Result<std::string> decode_ignoring_blanks(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  return decode(compact);
}

std::string encode(std::string_view bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(n));
}

} // namespace molvarin::base64
