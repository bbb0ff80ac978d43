// Which arguments and libraries apply here: the "rules" lists of the game's
// version files, evaluated for this machine and this launch.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "support/json/json.hpp"

namespace molvarin::sidecar_program {

struct RuleEnvironment {
  std::string os_name;         // as the version files name it, see platform::game_os_name
  std::string arch = "x86_64"; // normalised, see normalize_arch
  std::string os_version;      // kernel release
  std::map<std::string, bool> features;
};

// This machine, with no features set.
RuleEnvironment current_rule_environment();

// "amd64", "x64", "x86_64" -> "x86_64"; "i386", "i686", "x86" -> "x86";
// "aarch64", "arm64" -> "arm64"; others lower-cased.
std::string normalize_arch(std::string_view arch);

// An "os.version" pattern we evaluate: short, and valid for the linear-time
// engine (the Java-style patterns of real version files are).
bool usable_version_pattern(const std::string &pattern);

// No rules: allowed. Otherwise disallowed unless the last rule whose
// conditions all hold says "allow". A feature we do not set counts as false.
bool rules_allow(const json *rules, const RuleEnvironment &env);

} // namespace molvarin::sidecar_program
