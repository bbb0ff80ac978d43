/*
 * Evaluates the rule lists of version files against a RuleEnvironment, which holds the OS name,
 * processor type, kernel release and enabled features. rules_allow walks a list and asks
 * os_matches and features_match whether each rule's conditions hold. Architecture names go through
 * normalize_arch, so different spellings of one processor compare equal.
 */
#include "game_rules.hpp"

#include <re2/re2.h>

#include "support/strings/text.hpp"
#include "support/system/system.hpp"

namespace molvarin::sidecar_program {

RuleEnvironment current_rule_environment() {
  RuleEnvironment env;
  env.os_name = platform::game_os_name();
  // When the system cannot be queried, arch keeps its x86_64 default and os_version stays empty.
  if (auto s = platform::system_name()) {
    env.arch = normalize_arch(s->machine);
    env.os_version = s->release;
  }
  return env;
}

std::string normalize_arch(std::string_view arch) {
  std::string a = text::ascii_lower(arch);
  if (a == "amd64" || a == "x64" || a == "x86_64" || a == "x86-64") return "x86_64";
  if (a == "x86" || a == "i386" || a == "i486" || a == "i586" || a == "i686") return "x86";
  if (a == "aarch64" || a == "arm64") return "arm64";
  return a;
}

namespace {

// RE2 matches in time linear in the text, whatever the pattern; the length
// cap keeps its parser and memory small too.
constexpr size_t kMaxPatternLength = 1000;

RE2::Options pattern_options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(1 << 20);
  return o;
}

bool version_pattern_matches(const std::string &pattern, const std::string &text) {
  if (pattern.size() > kMaxPatternLength) return false;
  RE2 re(pattern, pattern_options());
  // PartialMatch is not anchored: "10\." is found in "10.0" and in "5.10.2", while "^10\." matches
  // only the first. An invalid pattern matches nothing.
  return re.ok() && RE2::PartialMatch(text, re);
}

} // namespace

bool usable_version_pattern(const std::string &pattern) {
  if (pattern.size() > kMaxPatternLength) return false;
  RE2 re(pattern, pattern_options());
  return re.ok();
}

namespace {

// An absent key sets no condition, so an empty object matches every machine; a key of the wrong
// type fails the match. Only the file's name is lower-cased here, so env.os_name must already be
// in lower case.
bool os_matches(const json &os, const RuleEnvironment &env) {
  if (!os.is_object()) return false;
  if (auto name = os.find("name"); name != os.end()) {
    if (!name->is_string() || text::ascii_lower(name->get<std::string>()) != env.os_name) return false;
  }
  if (auto arch = os.find("arch"); arch != os.end()) {
    if (!arch->is_string() || normalize_arch(arch->get<std::string>()) != env.arch) return false;
  }
  if (auto version = os.find("version"); version != os.end()) {
    if (!version->is_string() || !version_pattern_matches(version->get<std::string>(), env.os_version)) return false;
  }
  return true;
}

bool features_match(const json &features, const RuleEnvironment &env) {
  if (!features.is_object()) return false;
  for (auto it = features.begin(); it != features.end(); ++it) {
    auto have = env.features.find(it.key());
    bool on = have != env.features.end() && have->second;
    if (!it->is_boolean() || it->get<bool>() != on) return false;
  }
  return true;
}

} // namespace

bool rules_allow(const json *rules, const RuleEnvironment &env) {
  if (!rules || rules->is_null()) return true;
  if (!rules->is_array()) return false;
  // Starts as denied, so an empty list allows nothing. With "allow" for everything followed by
  // "disallow" for osx, Linux skips the second rule and ends at true, while osx ends at false.
  bool allowed = false;
  for (const auto &rule : *rules) {
    if (!rule.is_object()) continue;
    if (auto os = rule.find("os"); os != rule.end() && !os_matches(*os, env)) continue;
    if (auto f = rule.find("features"); f != rule.end() && !features_match(*f, env)) continue;
    allowed = rule.value("action", "") == "allow";
  }
  return allowed;
}

} // namespace molvarin::sidecar_program
