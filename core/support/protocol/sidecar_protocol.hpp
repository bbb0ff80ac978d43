// The lines the core and the sidecar exchange, written once for both sides:
// the commands on the sidecar's standard input (the launch request among
// them) and the messages on its standard output. Objects are `json`, so their
// members go out in ascending key order, as the sidecar expects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::sidecar_protocol {

// Commands, the core to the sidecar: {"cmd": name, ...}.
inline constexpr const char *kCommandKey = "cmd";
inline constexpr const char *kLaunch = "launch";
inline constexpr const char *kStop = "stop";
inline constexpr const char *kStatus = "status";
inline constexpr const char *kLogin = "login";
inline constexpr const char *kCancel = "cancel"; // ends a sign-in in progress

// {"cmd": name} for the commands without members (stop, status, login, cancel).
json command(const char *name);

// Message types, the sidecar to the core: {"type": name, ...}.
inline constexpr const char *kTypeKey = "type";
inline constexpr const char *kGamePid = "game_pid";
inline constexpr const char *kProgress = "progress";
inline constexpr const char *kSuccess = "success";
inline constexpr const char *kTokenUpdate = "token_update";
inline constexpr const char *kGameLog = "game_log";
inline constexpr const char *kGameExited = "game_exited";
inline constexpr const char *kError = "error";
inline constexpr const char *kLoginStarted = "login_started";

// The launch account as the request carries it (auth.mclc).
struct LaunchAccount {
  std::string access_token;
  std::string name;
  std::string uuid;
  std::string user_properties = "{}";
};

struct GameWindow {
  bool fullscreen = false;
  std::optional<std::string> width, height; // decimal text
};

struct LaunchRequest {
  std::filesystem::path game_dir; // absolute
  std::filesystem::path java;
  std::string version; // game version, e.g. "1.20.1"
  std::string loader;  // "forge", "fabric", "neoforge" or empty
  std::vector<std::string> jvm_args;
  std::string memory_max = "2048M", memory_min = "2048M";
  LaunchAccount account;
  std::optional<std::filesystem::path> forge_installer;
  std::optional<std::string> version_custom; // loader profile id
  std::optional<GameWindow> window;
};

// The window member: {"fullscreen":true} or {"height":H,"width":W}.
json to_json(const GameWindow &w);
// The launch command line as the core sends it; jvm_args joined with single spaces.
json to_json(const LaunchRequest &r);
// Read strictly; errors name the member at fault, e.g.
// "Invalid launch request: gameDir must be an absolute path".
Result<LaunchRequest> parse_launch_request(const json &command);

// The messages, as the sidecar writes them.
json game_pid_message(uint64_t pid);
json progress_message(uint64_t current, uint64_t total);
json launch_success_message();
json status_message(bool running);
json login_success_message(const json &data);
json token_update_message(const json &data);
json game_log_message(std::string_view stream, std::string_view line);
// `code` is null when the game ended by a signal; `signal` only then.
json game_exited_message(std::optional<int> code, std::optional<int> signal);
json error_message(std::string_view text);
// The sign-in page the browser was sent to, for the page to open again or copy.
json login_started_message(std::string_view url);

// The messages the core acts on, read from a line the sidecar printed.
// A pid outside 0..2^64-1 is no game_pid message; the low 32 bits are kept.
std::optional<uint32_t> read_game_pid(const json &message);
struct GameExit {
  std::optional<int> code, signal;
};
std::optional<GameExit> read_game_exited(const json &message);

// Every message's shape, for the contract with the pages and for check_message.
enum class MemberKind { String, Number, Boolean, Object, NumberOrNull };
struct MemberShape {
  const char *name;
  MemberKind kind;
  bool optional = false;
  // An object's own members; none listed: any object.
  std::vector<MemberShape> members = {};
};
struct MessageShape {
  const char *type;
  const char *cmd; // the "cmd" member of a success message, else nullptr
  std::vector<MemberShape> members;
};
const std::vector<MessageShape> &message_shapes();
const char *member_kind_name(MemberKind k);
// Whether a message has exactly one shape's members (no others) with their kinds.
Status check_message(const json &message);

} // namespace molvarin::sidecar_protocol
