/*
 * Turns manifest text into a ModpackManifest and back, and requests the text for a channel.
 * parse_manifest builds the JSON value and manifest_from_json reads it field by field, with a
 * helper for each nested part; the first error ends the reading and no partial manifest is
 * returned. manifest_to_json writes the same keys that are read here. fetch_manifest returns the
 * response unparsed, and the loader name is not checked until normalize_loader is called.
 */
#include "manifest.hpp"

#include <limits>

#include "support/strings/text.hpp"

namespace molvarin::modpack {
namespace {

using Reader = FieldReader;

// A key that may be left out but, when given, must hold its type (null is not it).
Result<std::string> string_or(const Reader &r, std::string_view key, const char *fallback) {
  const json *v = r.raw(key);
  if (!v) return std::string(fallback);
  return json_as_string(*v);
}

// Order and repeated entries are kept; one element that is not a string fails the whole list.
Result<std::vector<std::string>> string_list(const json &v) {
  if (!v.is_array()) return err("invalid type: " + describe_unexpected(v) + ", expected a sequence");
  std::vector<std::string> out;
  for (const auto &el : v) {
    TRY_ASSIGN(std::string s, json_as_string(el));
    out.push_back(std::move(s));
  }
  return out;
}

Result<DeltaPackage> delta_from_json(const json &v) {
  TRY_ASSIGN(Reader r, Reader::of(v, "struct DeltaPackage"));
  DeltaPackage d;
  TRY_ASSIGN(d.from_version, r.req_string("from_version"));
  TRY_ASSIGN(d.url, r.req_string("url"));
  // The checksum and the size may be missing, and stay nullopt then; the version and the URL may
  // not.
  TRY_ASSIGN(d.sha256, r.opt_string("sha256"));
  TRY_ASSIGN(d.size_bytes, r.opt_u64("size_bytes"));
  return d;
}

// Each level may be left out. Without "low_profile" or its "disabled_mod_jars" the list stays
// empty, and apply_low_profile then has no jar to move.
Result<LaunchProfiles> profiles_from_json(const json &v) {
  TRY_ASSIGN(Reader r, Reader::of(v, "struct LaunchProfiles"));
  LaunchProfiles p;
  if (const json *low = r.raw("low_profile")) {
    TRY_ASSIGN(Reader lr, Reader::of(*low, "struct LowProfileManifest"));
    if (const json *jars = lr.raw("disabled_mod_jars")) {
      TRY_ASSIGN(p.low_profile.disabled_mod_jars, string_list(*jars));
    }
  }
  return p;
}

// Both branches are spelled as ordered_json because the conditional needs one common type.
ordered_json opt(const std::optional<std::string> &v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

} // namespace

Result<ModpackManifest> manifest_from_json(const json &v) {
  TRY_ASSIGN(Reader r, Reader::of(v, "struct ModpackManifest"));
  ModpackManifest m;
  TRY_ASSIGN(m.modpack_version, r.req_string("modpack_version"));
  TRY_ASSIGN(m.modpack_url, r.req_string("modpack_url"));
  TRY_ASSIGN(m.minecraft_version, string_or(r, "minecraft_version", kDefaultMinecraftVersion));
  TRY_ASSIGN(m.java_major_version, r.opt_u32("java_major_version"));
  // Kept as the manifest spells it: " Fabric" is stored with its space and capital, so compare
  // loaders by the result of normalize_loader.
  TRY_ASSIGN(m.loader, string_or(r, "loader", kDefaultLoader));
  TRY_ASSIGN(m.loader_version, r.opt_string("loader_version"));
  TRY_ASSIGN(m.forge_version, r.opt_string("forge_version"));
  TRY_ASSIGN(m.forge_installer_url, r.opt_string("forge_installer_url"));
  TRY_ASSIGN(m.fabric_installer_url, r.opt_string("fabric_installer_url"));
  TRY_ASSIGN(m.neoforge_installer_url, r.opt_string("neoforge_installer_url"));
  // A missing list and an empty one give the same manifest, and manifest_to_json writes [] for
  // both.
  if (const json *deltas = r.raw("delta_packages")) {
    if (!deltas->is_array()) return err("invalid type: " + describe_unexpected(*deltas) + ", expected a sequence");
    for (const auto &el : *deltas) {
      TRY_ASSIGN(DeltaPackage d, delta_from_json(el));
      m.delta_packages.push_back(std::move(d));
    }
  }
  if (const json *profiles = r.raw("launch_profiles")) { TRY_ASSIGN(m.launch_profiles, profiles_from_json(*profiles)); }
  return m;
}

Result<ModpackManifest> parse_manifest(std::string_view text) {
  // Repeated keys have to be refused while the text is parsed. Code that calls manifest_from_json
  // with a value of its own does not get this check.
  TRY_ASSIGN(json v, parse_json(text, Duplicates::Reject));
  return manifest_from_json(v);
}

ordered_json manifest_to_json(const ModpackManifest &m) {
  ordered_json deltas = ordered_json::array();
  for (const auto &d : m.delta_packages) {
    ordered_json o = ordered_json::object();
    o["from_version"] = d.from_version;
    o["url"] = d.url;
    o["sha256"] = opt(d.sha256);
    o["size_bytes"] = d.size_bytes ? ordered_json(*d.size_bytes) : ordered_json(nullptr);
    deltas.push_back(std::move(o));
  }
  // Written even when the manifest read had no profiles: the output then holds a "low_profile"
  // with an empty list, which reads back as an equal LaunchProfiles.
  ordered_json low = ordered_json::object();
  low["disabled_mod_jars"] = m.launch_profiles.low_profile.disabled_mod_jars;
  ordered_json profiles = ordered_json::object();
  profiles["low_profile"] = std::move(low);

  ordered_json o = ordered_json::object();
  o["modpack_version"] = m.modpack_version;
  o["modpack_url"] = m.modpack_url;
  o["minecraft_version"] = m.minecraft_version;
  o["java_major_version"] = m.java_major_version ? ordered_json(*m.java_major_version) : ordered_json(nullptr);
  o["loader"] = m.loader;
  o["loader_version"] = opt(m.loader_version);
  o["forge_version"] = opt(m.forge_version);
  o["forge_installer_url"] = opt(m.forge_installer_url);
  o["fabric_installer_url"] = opt(m.fabric_installer_url);
  o["neoforge_installer_url"] = opt(m.neoforge_installer_url);
  o["delta_packages"] = std::move(deltas);
  o["launch_profiles"] = std::move(profiles);
  return o;
}

Result<std::string> normalize_loader(std::string_view loader) {
  // " NeoForge " gives "neoforge". The error shows the trimmed, lower-cased name, so empty input
  // leaves nothing after the colon.
  std::string x = text::ascii_lower(text::trim(loader));
  if (x == "forge" || x == "fabric" || x == "neoforge") return x;
  return err("Unsupported mod loader: " + x);
}

Result<http::Response> fetch_manifest(Channel c) {
  http::Request req;
  req.url = manifest_url(c);
  req.timeout = http::kPageWaitLimit;
  return http::send(req);
}

} // namespace molvarin::modpack
