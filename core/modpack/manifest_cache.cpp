/*
 * Stores a manifest through manifest_to_json and reads it back through parse_manifest, so a cache
 * file is held to the same strict rules as other manifest text.
 */
#include "manifest_cache.hpp"

#include <system_error>

#include "support/files/fs.hpp"

namespace molvarin::modpack {

stdfs::path manifest_cache_path(const stdfs::path &instance_dir) {
  return instance_dir / ".launcher" / "modpack_manifest.json";
}

Result<std::optional<ModpackManifest>> read_manifest_cache(const stdfs::path &instance_dir) {
  stdfs::path p = manifest_cache_path(instance_dir);
  std::error_code ec;
  // The left side runs first and sets ec. A link that leads nowhere or a status that cannot be
  // read also counts as no cache, not as an error.
  if (!stdfs::exists(stdfs::status(p, ec)) || ec) return std::optional<ModpackManifest>{};
  auto text = fs::read_file(p);
  if (!text.ok()) return err("Failed to read manifest cache: " + text.error());
  // A damaged cache is reported, not treated as missing; the caller decides whether to go on
  // without it.
  auto m = parse_manifest(*text);
  if (!m.ok()) return err("Invalid manifest cache: " + m.error());
  return std::optional<ModpackManifest>(std::move(*m));
}

Status write_manifest_cache(const stdfs::path &instance_dir, const ModpackManifest &m) {
  stdfs::path p = manifest_cache_path(instance_dir);
  if (auto s = fs::create_dirs(p.parent_path()); !s.ok())
    return err("Failed to create manifest cache directory: " + s.error());
  // Values come from parsed JSON text, so serialising cannot fail.
  std::string text = to_pretty(manifest_to_json(m));
  if (auto s = fs::write_file_atomic(p, text); !s.ok()) return err("Failed to write manifest cache: " + s.error());
  return {};
}

} // namespace molvarin::modpack
