/*
 * Turns the raw name bytes of archive entries into UTF-8 text, then that text into relative paths
 * joined with "/", or refuses it. Decoding has to come first, because the path checks compare
 * decoded characters. The path functions share one splitter and one joiner but differ over "..":
 * package names and delta-relative paths refuse it, while delta entry names resolve it. No state
 * is kept between calls.
 */
#include "entry_names.hpp"

#include <vector>

#include "support/files/fs.hpp"
#include "support/strings/encoding.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view s) {
  return s.size() >= 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':';
}

// Empty pieces are dropped, so "a//b/" gives "a" and "b". The loop runs one step past the last
// character so that a final piece without a separator is emitted too. The views point into s,
// which must outlive them.
std::vector<std::string_view> split_components(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); i++) {
    if (i == s.size() || is_sep(s[i])) {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string join(const std::vector<std::string_view> &parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(p);
  }
  return out;
}

// Valid UTF-8 holding at least one multi-byte sequence; Shift_JIS names almost never are.
bool has_multibyte_utf8(std::string_view s) {
  bool multibyte = false;
  for (char c : s)
    multibyte = multibyte || (static_cast<unsigned char>(c) & 0x80) != 0;
  return multibyte && fs::is_valid_utf8(s);
}

} // namespace

std::string decode_package_name(std::string_view raw, bool utf8_flag, const std::optional<std::string> &unicode_path) {
  if (utf8_flag) return fs::utf8_lossy(raw);
  // substr clamps to the length of the name, so a name shorter than a mark simply compares
  // unequal.
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") return fs::utf8_lossy(raw.substr(3));
  if (raw.substr(0, 2) == "\xFF\xFE") return encoding::to_utf8_lossy(raw.substr(2), encoding::Charset::Utf16Le);
  if (raw.substr(0, 2) == "\xFE\xFF") return encoding::to_utf8_lossy(raw.substr(2), encoding::Charset::Utf16Be);
  if (unicode_path) return fs::utf8_lossy(*unicode_path);
  if (has_multibyte_utf8(raw)) return std::string(raw);
  return encoding::to_utf8_lossy(raw, encoding::Charset::Cp932);
}

Result<EntryPath> package_entry_path(std::string_view decoded) {
  auto invalid = [&] { return err("Zip entry contains invalid path: " + std::string(decoded)); };
  if (decoded.empty() || text::has_control_char(decoded)) return invalid();
  if (is_sep(decoded[0]) || has_drive_prefix(decoded)) return invalid();
  auto parts = split_components(decoded);
  // Only a leading "." is refused: "./a" fails here, while "a/./b" passes and becomes "a/b" below.
  if (parts.empty() || parts[0] == ".") return invalid();
  std::vector<std::string_view> kept;
  for (auto p : parts) {
    if (p == "..") return invalid();
    if (p != ".") kept.push_back(p);
  }
  return EntryPath{join(kept), is_sep(decoded.back())};
}

bool is_macos_metadata(std::string_view path) {
  auto parts = split_components(path);
  if (!parts.empty() && parts[0] == "__MACOSX") return true;
  for (auto p : parts)
    if (p.starts_with("._")) return true;
  return false;
}

std::string decode_delete_list(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // The list is judged as a whole: one invalid sequence anywhere sends all of it through CP932.
  if (fs::is_valid_utf8(bytes)) return std::string(bytes);
  return encoding::to_utf8_lossy(bytes, encoding::Charset::Cp932);
}

Result<EntryPath> delta_entry_path(std::string_view decoded) {
  auto invalid = [] { return err("Zip entry contains invalid path"); };
  if (text::has_control_char(decoded)) return invalid();
  // The empty test must stand before decoded[0]; it also makes decoded.back() valid at the end.
  if (decoded.empty() || is_sep(decoded[0]) || has_drive_prefix(decoded)) return invalid();
  std::vector<std::string_view> kept;
  for (auto p : split_components(decoded)) {
    if (p == ".") continue;
    if (p == "..") {
      // With "a/../b" the ".." removes "a" and the result is "b"; with "a/../../b" the second ".."
      // finds nothing left to remove and the name is refused.
      if (kept.empty()) return invalid();
      kept.pop_back();
      continue;
    }
    kept.push_back(p);
  }
  // "x/../D:y" would name another drive once joined to the target folder.
  if (!kept.empty() && has_drive_prefix(kept.front())) return invalid();
  // The path can be empty here, as for "a/..", so a caller must be ready for that.
  return EntryPath{join(kept), is_sep(decoded.back())};
}

Result<std::string> delta_relative_path(std::string_view path) {
  // Checked on the bytes the file system will see: "..\0" would otherwise pass
  // as a plain name and then name the folder above the instance.
  if (text::has_control_char(path)) return err("Control character is not allowed in delta package");
  if ((!path.empty() && is_sep(path[0])) || has_drive_prefix(path))
    return err("Absolute path is not allowed in delta package");
  std::vector<std::string_view> kept;
  for (auto p : split_components(path)) {
    // Refused even where it would stay inside: "a/../b" fails here, though delta_entry_path turns
    // it into "b".
    if (p == "..") return err("Parent directory traversal is not allowed in delta package");
    if (p != ".") kept.push_back(p);
  }
  // "./C:x" would name another drive once the "." is dropped.
  if (!kept.empty() && has_drive_prefix(kept.front())) return err("Absolute path is not allowed in delta package");
  return join(kept);
}

} // namespace molvarin::modpack
