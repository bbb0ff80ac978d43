// Low-profile mode: the manifest's listed mod jars are moved out of "mods" into a
// private store before a launch, and moved back before the next launch or install.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modpack/channel.hpp"
#include "modpack/manifest.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"
#include "support/time/clock.hpp"

namespace molvarin::modpack {

// <instance>/.launcher/disabled_mods/low_profile
stdfs::path low_profile_store_dir(const stdfs::path &instance_dir);
// <store>/mods: the jars switched off.
stdfs::path low_profile_disabled_dir(const stdfs::path &instance_dir);
// <store>/state.json
stdfs::path low_profile_state_path(const stdfs::path &instance_dir);

// A jar name, once trimmed: not empty, no "/" or "\", not "." or "..", ending in
// ".jar" (any ASCII case). Fails with "Invalid low profile mod jar name: {name}".
Status check_low_profile_jar_name(std::string_view name);

// The record of the last apply; written, never read back.
struct LowProfileState {
  std::string channel;
  std::string modpack_version;
  std::vector<std::string> disabled_mod_jars;
  std::string updated_at; // RFC 3339 with offset
};
ordered_json low_profile_state_to_json(const LowProfileState &s);

// Moves every jar of the disabled folder back into "mods" and deletes the state;
// nothing to do when the store does not exist. The first failure ends it.
Status restore_low_profile(const stdfs::path &instance_dir);

// Moves the manifest's listed jars from "mods" into the disabled folder (a jar
// already there counts as disabled) and writes the state. The first failure ends it.
Status apply_low_profile(const stdfs::path &instance_dir, Channel channel, const ModpackManifest &manifest,
                         clock::SystemTime now = std::chrono::system_clock::now());

} // namespace molvarin::modpack
