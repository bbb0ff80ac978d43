// The entry-name rules: both decodings, then the package and delta path rules.
// First byte: bit 0 is the UTF-8 flag; the rest is the raw name.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "modpack/entry_names.hpp"
#include "support/files/fs.hpp"

using namespace molvarin;

namespace {

bool has_component(std::string_view path, std::string_view name) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (path.substr(start, i - start) == name) return true;
      start = i + 1;
    }
  }
  return false;
}

// What every accepted relative path must hold: no root, no drive, no climb,
// no byte the file system would cut or a terminal would act on.
void check_relative(std::string_view p) {
  for (unsigned char c : p)
    FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  FUZZ_CHECK(p.empty() || (p[0] != '/' && p[0] != '\\'));
  FUZZ_CHECK(!(p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')));
  FUZZ_CHECK(!has_component(p, ".."));
  FUZZ_CHECK(!has_component(p, "."));
  FUZZ_CHECK(p.find("//") == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  bool utf8_flag = data[0] & 1;
  std::string_view raw(reinterpret_cast<const char *>(data) + 1, size - 1);

  std::string pkg_name = modpack::decode_package_name(raw, utf8_flag);
  FUZZ_CHECK(fs::is_valid_utf8(pkg_name));
  if (auto p = modpack::package_entry_path(pkg_name); p.ok()) {
    check_relative(p->path);
    FUZZ_CHECK(!p->path.empty());
    // The rule is stable: an accepted path passes again unchanged.
    auto again = modpack::package_entry_path(p->path);
    FUZZ_CHECK(again.ok() && again->path == p->path);
  }

  std::string delta_name = modpack::decode_delete_list(raw);
  FUZZ_CHECK(fs::is_valid_utf8(delta_name));
  if (auto p = modpack::delta_entry_path(delta_name); p.ok()) { check_relative(p->path); }

  for (std::string_view line : {raw, std::string_view(delta_name)}) {
    if (auto rel = modpack::delta_relative_path(line); rel.ok()) check_relative(*rel);
  }
  return 0;
}
