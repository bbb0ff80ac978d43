/*
 * Builds error texts from errno values and error codes, and converts paths to and from UTF-8 text.
 * path_text runs narrow_path and then utf8_lossy, so its result suits messages but may not name
 * the same file again.
 */
#include "fs.hpp"

#include <cstring>

#include "support/strings/text.hpp"

namespace molvarin::fs {

std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code &ec) {
  if (ec.category() == std::generic_category()) return os_error_text(ec.value());
  if (ec.category() == std::system_category()) return system_error_text(ec.value());
  return ec.message();
}

Status create_dirs(const stdfs::path &p) {
  std::error_code ec;
  stdfs::create_directories(p, ec);
  if (ec) return err(os_error_text(ec));
  return {};
}

bool exists(const stdfs::path &p) {
  std::error_code ec;
  // The overload with ec does not throw; a path that cannot be checked counts as missing.
  return stdfs::exists(p, ec);
}

bool is_valid_utf8(std::string_view s) { return !text::find_utf8_fault(s); }

std::string utf8_lossy(std::string_view s) {
  // Each maximal ill-formed subpart becomes one U+FFFD.
  static constexpr std::string_view kRepl = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    text::Utf8Char ch = text::decode_utf8(s, i);
    if (ch.valid)
      out.append(s.substr(i, ch.length));
    else
      out.append(kRepl);
    // An invalid sequence must also report a length of at least 1, or the loop would stay at i.
    i += ch.length;
  }
  return out;
}

std::string path_text(const stdfs::path &p) { return utf8_lossy(narrow_path(p)); }

stdfs::path path_from_utf8(std::string_view text) { return stdfs::path(std::u8string(text.begin(), text.end())); }

std::string narrow_path(const stdfs::path &p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

} // namespace molvarin::fs
