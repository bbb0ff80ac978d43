// The game's command line from a merged version: JSON arguments with rules
// and placeholders (or the legacy single string), memory, extra JVM
// arguments, window, main class.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "game_rules.hpp"
#include "support/json/json.hpp"

namespace molvarin::sidecar_program {

struct ArgumentValues {
  std::map<std::string, std::string> placeholders; // name without ${}
  std::vector<std::string> jvm_extra;              // -Xmx/-Xms, the player's arguments, logging
  bool fullscreen = false;
  std::optional<std::pair<std::string, std::string>> resolution;
};

struct GameArguments {
  std::vector<std::string> args; // everything after the java executable
  std::vector<std::string> unknown_placeholders;
};

GameArguments build_game_arguments(const json &merged, const ArgumentValues &values, const RuleEnvironment &env);

// Replaces every ${name} it knows; unknown ones are left as they are and reported.
std::string substitute(const std::string &text, const std::map<std::string, std::string> &values,
                       std::vector<std::string> *unknown = nullptr);

// Every occurrence of secret replaced by "[redacted]".
std::string hide_secret(std::string text, const std::string &secret);

// One line of the game's output as the pages get it: without its carriage
// return, as UTF-8, the token hidden (also its start where a cut line ends),
// and a cut line marked.
std::string game_log_line(std::string_view line, bool cut, const std::string &secret);

// The command line for a log: every occurrence of secret shown as [redacted],
// arguments quoted when they hold blanks.
std::string redacted_command(const std::string &exe, const std::vector<std::string> &args, const std::string &secret);

} // namespace molvarin::sidecar_program
