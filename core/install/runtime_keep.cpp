/*
 * Turns a manifest into the name of the Java folder worth keeping and a check of that folder.
 */
#include "runtime_keep.hpp"

#include "java.hpp"
#include "support/strings/text.hpp"

namespace molvarin::install {

uint32_t wanted_java_feature(const modpack::ModpackManifest &m) {
  std::string game(text::trim(m.minecraft_version));
  if (game.empty()) game = modpack::kDefaultMinecraftVersion;
  return m.java_major_version.value_or(java_version_for_game(game));
}

modpack::RuntimeCarry runtime_to_keep(const modpack::ModpackManifest &m) {
  uint32_t n = wanted_java_feature(m);
  return {"runtime-java" + std::to_string(n), [n](const stdfs::path &folder) {
            auto java = find_java_exe(folder);
            // An empty probe result never equals n, so a Java that gives no version is not kept.
            return java && probe_java_major(*java) == n;
          }};
}

} // namespace molvarin::install
