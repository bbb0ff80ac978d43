// The channel manifest: what version is current, where its packages lie, which
// game version and loader it needs, and its launch profiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modpack/channel.hpp"
#include "net/http.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

struct DeltaPackage {
  std::string from_version;
  std::string url;
  std::optional<std::string> sha256;
  std::optional<uint64_t> size_bytes;
  bool operator==(const DeltaPackage &) const = default;
};

struct LowProfileManifest {
  std::vector<std::string> disabled_mod_jars;
  bool operator==(const LowProfileManifest &) const = default;
};

struct LaunchProfiles {
  LowProfileManifest low_profile;
  bool operator==(const LaunchProfiles &) const = default;
};

inline constexpr const char *kDefaultMinecraftVersion = "1.20.1";
inline constexpr const char *kDefaultLoader = "forge";

struct ModpackManifest {
  std::string modpack_version;
  std::string modpack_url;
  std::string minecraft_version = kDefaultMinecraftVersion;
  std::optional<uint32_t> java_major_version;
  std::string loader = kDefaultLoader;
  std::optional<std::string> loader_version;
  std::optional<std::string> forge_version;
  std::optional<std::string> forge_installer_url;
  std::optional<std::string> fabric_installer_url;
  std::optional<std::string> neoforge_installer_url;
  std::vector<DeltaPackage> delta_packages;
  LaunchProfiles launch_profiles;
  bool operator==(const ModpackManifest &) const = default;
};

// Strict reading: a key given twice anywhere, null where the type does not
// allow it, a wrong type or a missing required key makes the manifest invalid.
// Unknown keys are ignored. Errors are the JSON reader's own text.
Result<ModpackManifest> parse_manifest(std::string_view text);
Result<ModpackManifest> manifest_from_json(const json &v);

// All twelve keys in table order, nulls written for absent values.
ordered_json manifest_to_json(const ModpackManifest &m);

// Trimmed, ASCII lower-cased; "forge", "fabric" or "neoforge", else
// "Unsupported mod loader: {x}".
Result<std::string> normalize_loader(std::string_view loader);

// One GET of the channel's manifest, ended after http::kPageWaitLimit; the
// caller decides what a non-success status means. Errors are the HTTP client's text.
Result<http::Response> fetch_manifest(Channel c);

} // namespace molvarin::modpack
