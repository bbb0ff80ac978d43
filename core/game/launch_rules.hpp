// The pure rules of a launch: custom JVM arguments, window size, memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/settings.hpp"
#include "support/json/json.hpp"
#include "support/protocol/sidecar_protocol.hpp"
#include "support/result.hpp"

namespace molvarin::game {

struct JvmArgs {
  std::vector<std::string> kept;
  std::vector<std::string> removed; // memory settings the launcher manages itself
};

// Splits at runs of Unicode white space and takes out the memory arguments.
JvmArgs filter_jvm_args(const std::optional<std::string> &text);

// "1920x1080" (also with '*' or 'X', blanks around the parts) when the pair
// is one of the offered resolutions.
std::optional<std::pair<uint32_t, uint32_t>> parse_game_resolution(std::string_view text);

// The window member of the launch request, when a window setting applies.
// invalid_resolution is set when a resolution was given but refused.
std::optional<sidecar_protocol::GameWindow> launch_window(const store::LauncherConfig &c, bool &invalid_resolution);

inline constexpr uint64_t kMinHeapMiB = 2048;

struct MemoryPlan {
  bool auto_mode = true;
  uint64_t xmx_mib = 0;
};

// Auto: half the machine's memory in MiB; manual: memory_allocation or 4096.
// Fails with the too-small text below 2048 MiB.
Result<MemoryPlan> resolve_memory(const store::LauncherConfig &c, uint64_t total_memory_bytes);

std::string join_words(const std::vector<std::string> &words);

} // namespace molvarin::game
