// Code pages through MultiByteToWideChar, UTF-16 by hand (no code page
// conversion needed), then UTF-8.
#include <optional>

#include "encoding.hpp"
#include "support/system/win32.hpp"

namespace molvarin::encoding {

namespace {

const char *shown_name(Charset c) {
  switch (c) {
  case Charset::Cp932:
    return "Shift_JIS";
  case Charset::Utf16Le:
    return "UTF-16LE";
  case Charset::Utf16Be:
    return "UTF-16BE";
  case Charset::Cp437:
    return "CP437";
  }
  return "";
}

constexpr wchar_t kRepl = 0xFFFD;

// UTF-16 units of the bytes; a lone byte at the end or an unpaired surrogate
// fails the strict form and becomes U+FFFD in the lossy one.
bool utf16_units(std::string_view bytes, bool big_endian, bool strict, std::wstring &out) {
  std::wstring units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<wchar_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0));
  }
  for (size_t i = 0; i < units.size(); ++i) {
    wchar_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(u);
      out.push_back(units[++i]);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (strict) return false;
      out.push_back(kRepl);
    } else {
      out.push_back(u);
    }
  }
  if (bytes.size() % 2) {
    if (strict) return false;
    out.push_back(kRepl);
  }
  return true;
}

// Code page bytes one character at a time, so each undecodable one becomes one U+FFFD.
std::wstring code_page_lossy(std::string_view bytes, UINT cp) {
  std::wstring out;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = (cp == 932 && ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
    wchar_t buf[4];
    int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + i, static_cast<int>(len), buf, 4);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else
      out.push_back(kRepl);
    i += len;
  }
  return out;
}

std::optional<std::wstring> decode(std::string_view bytes, Charset from, bool strict) {
  std::wstring out;
  if (from == Charset::Utf16Le || from == Charset::Utf16Be) {
    if (!utf16_units(bytes, from == Charset::Utf16Be, strict, out)) return std::nullopt;
    return out;
  }
  UINT cp = from == Charset::Cp932 ? 932 : 437;
  if (!strict) return code_page_lossy(bytes, cp);
  if (bytes.empty()) return out;
  int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

} // namespace

Result<std::string> to_utf8(std::string_view bytes, Charset from) {
  if (from == Charset::Cp932 || from == Charset::Cp437) {
    CPINFO info;
    if (!::GetCPInfo(from == Charset::Cp932 ? 932 : 437, &info))
      return err(std::string("Text encoding not available: ") + shown_name(from));
  }
  auto text = decode(bytes, from, true);
  if (!text) return err(std::string("Invalid ") + shown_name(from) + " text");
  return win32::utf8(*text);
}

std::string to_utf8_lossy(std::string_view bytes, Charset from) {
  auto text = decode(bytes, from, false);
  return text ? win32::utf8(*text) : std::string("\xEF\xBF\xBD");
}

} // namespace molvarin::encoding
