/*
 * Builds the game's command line from a merged version file and hides a secret in text bound for
 * the log. build_game_arguments gathers JVM and game arguments through expand, which applies the
 * rules and fills in placeholders with substitute, then joins them around the main class. The
 * functions for log text share hide_secret, and game_log_line also handles a line cut in the
 * middle of the secret.
 */
#include "launch_args.hpp"

#include <algorithm>
#include <set>

#include "support/files/fs.hpp"
#include "support/strings/line_splitter.hpp"

namespace molvarin::sidecar_program {

std::string substitute(const std::string &text, const std::map<std::string, std::string> &values,
                       std::vector<std::string> *unknown) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // One pass from left to right: inserted values are not searched again, so a path containing
    // "${" stays as it is. With x = 5, "a${x}b" appends "a", then "5", and goes on at "b".
    size_t start = text.find("${", i);
    if (start == std::string::npos) break;
    size_t end = text.find('}', start + 2);
    if (end == std::string::npos) break;
    out.append(text, i, start - i);
    std::string name = text.substr(start + 2, end - start - 2);
    if (auto v = values.find(name); v != values.end()) {
      out += v->second;
    } else {
      // An unknown placeholder stays in the text, braces included, and its name is reported once.
      out.append(text, start, end - start + 1);
      if (unknown && std::find(unknown->begin(), unknown->end(), name) == unknown->end()) unknown->push_back(name);
    }
    i = end + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

namespace {

// Strings and {rules, value} objects, the values substituted.
void expand(const json *list, const ArgumentValues &v, const RuleEnvironment &env, GameArguments &out,
            std::vector<std::string> &target) {
  if (!list || !list->is_array()) return;
  for (const auto &e : *list) {
    if (e.is_string()) {
      target.push_back(substitute(e.get<std::string>(), v.placeholders, &out.unknown_placeholders));
      continue;
    }
    if (!e.is_object() || !rules_allow(e.contains("rules") ? &e["rules"] : nullptr, env)) continue;
    // Without "value" this is a null json, neither string nor array, so nothing is added.
    const json &value = e.contains("value") ? e["value"] : json();
    if (value.is_string())
      target.push_back(substitute(value.get<std::string>(), v.placeholders, &out.unknown_placeholders));
    if (value.is_array())
      for (const auto &s : value)
        if (s.is_string())
          target.push_back(substitute(s.get<std::string>(), v.placeholders, &out.unknown_placeholders));
  }
}

std::vector<std::string> split_spaces(const std::string &s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ')
      i++;
    size_t start = i;
    while (i < s.size() && s[i] != ' ')
      i++;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool has(const std::vector<std::string> &args, const std::string &a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

} // namespace

GameArguments build_game_arguments(const json &merged, const ArgumentValues &v, const RuleEnvironment &env) {
  GameArguments out;
  const json *arguments = merged.contains("arguments") ? &merged["arguments"] : nullptr;
  std::vector<std::string> jvm, game;
  if (arguments && arguments->is_object()) {
    expand(arguments->contains("jvm") ? &(*arguments)["jvm"] : nullptr, v, env, out, jvm);
    expand(arguments->contains("game") ? &(*arguments)["game"] : nullptr, v, env, out, game);
  }
  // Legacy string: split on spaces first, so a path with spaces stays one argument.
  if (auto legacy = merged.find("minecraftArguments"); legacy != merged.end() && legacy->is_string()) {
    std::vector<std::string> words;
    for (const auto &w : split_spaces(legacy->get<std::string>()))
      words.push_back(substitute(w, v.placeholders, &out.unknown_placeholders));
    // Legacy words go in front of whatever the newer "game" list gave.
    game.insert(game.begin(), words.begin(), words.end());
  }
  // No class path among the JVM arguments (legacy files have none): ours.
  bool classpath_given = false;
  // A whole argument must equal the class path; "-cp" alone does not count. at() throws when the
  // map has no "classpath" entry, so callers must supply it.
  for (const auto &a : jvm)
    if (a == v.placeholders.at("classpath")) classpath_given = true;
  if (!classpath_given) {
    jvm.push_back("-Djava.library.path=" + v.placeholders.at("natives_directory"));
    jvm.push_back("-cp");
    jvm.push_back(v.placeholders.at("classpath"));
  }
  if (v.resolution && !has(game, "--width")) {
    game.push_back("--width");
    game.push_back(v.resolution->first);
    game.push_back("--height");
    game.push_back(v.resolution->second);
  }
  if (v.fullscreen && !has(game, "--fullscreen")) game.push_back("--fullscreen");

  out.args = jvm;
  // Java hands everything after the main class to the game, so the extra JVM options have to come
  // before it.
  out.args.insert(out.args.end(), v.jvm_extra.begin(), v.jvm_extra.end());
  out.args.push_back(merged.value("mainClass", ""));
  out.args.insert(out.args.end(), game.begin(), game.end());
  return out;
}

std::string hide_secret(std::string text, const std::string &secret) {
  // An empty secret matches at every position, and the loop below would insert without end.
  if (secret.empty()) return text;
  // The search goes on after each replacement: "[redacted]" may hold the secret itself.
  for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 10)
    text.replace(at, secret.size(), "[redacted]");
  return text;
}

std::string game_log_line(std::string_view line, bool cut, const std::string &secret) {
  if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string tail;
  // A cut line may end in the first part of the secret, which a search for the whole would miss.
  // Longer matches are tried first: with a 20-character secret and a line ending in its first 12,
  // k runs from 19 down to 12 and those 12 are removed. Matches under 8 characters are left.
  if (cut && secret.size() > 1)
    for (size_t k = std::min(secret.size() - 1, line.size()); k >= 8; k--)
      if (line.ends_with(std::string_view(secret).substr(0, k))) {
        line.remove_suffix(k);
        tail = "[redacted]";
        break;
      }
  std::string out = hide_secret(fs::utf8_lossy(line), secret) + tail;
  if (cut) out += cut_line_mark(kMaxLineBytes);
  return out;
}

std::string redacted_command(const std::string &exe, const std::vector<std::string> &args, const std::string &secret) {
  auto clean = [&](std::string a) {
    // Hidden before quoting, since the added backslashes would break up a secret that contains
    // quotes or backslashes and the search would miss it.
    a = hide_secret(std::move(a), secret);
    if (a.find_first_of(" \t\"") != std::string::npos || a.empty()) {
      std::string q = "\"";
      for (char c : a) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
      }
      return q + "\"";
    }
    return a;
  };
  std::string out = clean(exe);
  for (const auto &a : args)
    out += " " + clean(a);
  return out;
}

} // namespace molvarin::sidecar_program
