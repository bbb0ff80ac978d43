/*
 * Turns the raw bytes of an archive entry name into a relative path or refuses it. check decodes
 * the name first, then walks its components and rebuilds the path from those it accepts, so the
 * result never holds the name's own separators.
 */
#include "entry_name.hpp"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace molvarin::entry_name {

namespace {

std::string convert(std::string_view bytes, const char *from) {
  iconv_t cd = ::iconv_open("UTF-8", from);
  // Without a converter the bytes are returned unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string out;
  std::vector<char> buf(bytes.size() * 4 + 16);
  char *in = const_cast<char *>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char *o = buf.data();
    size_t o_left = buf.size();
    size_t r = ::iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf.data(), static_cast<size_t>(o - buf.data()));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Undecodable or truncated bytes: one replacement character, then go on.
      out += "\xEF\xBF\xBD";
      // UTF-16 moves on by a whole two-byte unit to stay aligned.
      size_t skip = std::string_view(from).starts_with("UTF-16") ? std::min<size_t>(2, in_left) : 1;
      in += skip;
      in_left -= skip;
    }
  }
  ::iconv_close(cd);
  return out;
}

// Matches "C:" and also "c:mods", which has no separator after the colon.
bool is_drive_prefix(std::string_view comp) {
  return comp.size() >= 2 && comp[1] == ':' &&
         ((comp[0] >= 'A' && comp[0] <= 'Z') || (comp[0] >= 'a' && comp[0] <= 'z'));
}

} // namespace

std::string decode(std::string_view raw) {
  if (raw.starts_with("\xEF\xBB\xBF")) return std::string(raw.substr(3));
  if (raw.starts_with("\xFF\xFE")) return convert(raw.substr(2), "UTF-16LE");
  if (raw.starts_with("\xFE\xFF")) return convert(raw.substr(2), "UTF-16BE");
  return convert(raw, "CP932");
}

Result<Checked> check(std::string_view raw) {
  std::string decoded = decode(raw);
  std::string name = decoded;
  // Has to follow decoding: in CP932 the byte 0x5C can be the second half of a character, as in 95
  // 5C, and replacing it in the raw bytes would break that character.
  for (char &c : name)
    if (c == '\\') c = '/';
  auto refuse = [&] { return err("Zip entry contains invalid path: " + decoded); };
  if (name.empty() || name.front() == '/') return refuse();

  Checked out;
  out.dir = name.back() == '/';
  bool first = true;
  size_t pos = 0;
  // "mods\a//b/./c/" becomes the path "mods/a/b/c" with dir set: empty components and later "."
  // ones are dropped.
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    std::string_view comp(name.data() + pos, slash - pos);
    pos = slash + 1;
    if (comp.empty()) continue;
    if (comp == "..") return refuse();
    if (comp == ".") {
      // A "." is refused only as the first component, so "./a" fails while "a/./b" becomes "a/b".
      if (first) return refuse();
      continue;
    }
    if (first && is_drive_prefix(comp)) return refuse();
    first = false;
    if (!out.path.empty()) out.path += '/';
    out.path += comp;
  }
  if (out.path.empty()) return refuse();
  return out;
}

} // namespace molvarin::entry_name
