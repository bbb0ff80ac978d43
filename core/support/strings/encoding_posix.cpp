#include "encoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace molvarin::encoding {

namespace {
struct Names {
  const char *iconv; // what iconv calls it
  const char *shown; // what error texts call it
};

Names names(Charset c) {
  switch (c) {
  case Charset::Cp932:
    return {"CP932", "Shift_JIS"};
  case Charset::Utf16Le:
    return {"UTF-16LE", "UTF-16LE"};
  case Charset::Utf16Be:
    return {"UTF-16BE", "UTF-16BE"};
  case Charset::Cp437:
    return {"CP437", "CP437"};
  }
  return {"", ""};
}
const char *iconv_name(Charset c) { return names(c).iconv; }
const char *shown_name(Charset c) { return names(c).shown; }
} // namespace

namespace {
enum class OnBadInput { Fail, Replace };

// One iconv pass; nullopt when the input does not decode and Fail was asked.
std::optional<std::string> convert(std::string_view bytes, Charset from, OnBadInput mode, bool &available) {
  static const char kRepl[] = "\xEF\xBF\xBD";
  iconv_t cd = ::iconv_open("UTF-8", iconv_name(from));
  available = cd != reinterpret_cast<iconv_t>(-1);
  if (!available) return std::nullopt;
  struct Closer {
    iconv_t cd;
    ~Closer() { ::iconv_close(cd); }
  } closer{cd};
  std::string out;
  char *in = const_cast<char *>(bytes.data());
  size_t in_left = bytes.size();
  char buf[1024];
  while (in_left > 0) {
    char *o = buf;
    size_t o_left = sizeof buf;
    size_t rc = ::iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<size_t>(o - buf));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (mode == OnBadInput::Fail) return std::nullopt;
    out += kRepl;
    if (errno == EINVAL) return out; // incomplete sequence at the end
    // Skip the offending unit: two bytes for UTF-16, one otherwise.
    size_t skip = (from == Charset::Utf16Le || from == Charset::Utf16Be) ? std::min<size_t>(2, in_left) : 1;
    in += skip;
    in_left -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char *o = buf;
  size_t o_left = sizeof buf;
  if (::iconv(cd, nullptr, nullptr, &o, &o_left) == static_cast<size_t>(-1)) {
    if (mode == OnBadInput::Fail) return std::nullopt;
    out += kRepl;
  }
  out.append(buf, static_cast<size_t>(o - buf));
  return out;
}
} // namespace

Result<std::string> to_utf8(std::string_view bytes, Charset from) {
  bool available = false;
  auto out = convert(bytes, from, OnBadInput::Fail, available);
  if (!available) return err(std::string("Text encoding not available: ") + shown_name(from));
  if (!out) return err(std::string("Invalid ") + shown_name(from) + " text");
  return std::move(*out);
}

std::string to_utf8_lossy(std::string_view bytes, Charset from) {
  bool available = false;
  auto out = convert(bytes, from, OnBadInput::Replace, available);
  return out ? std::move(*out) : std::string("\xEF\xBF\xBD");
}

} // namespace molvarin::encoding
