/*
 * Turns stored launcher settings into values a launch can use, keeping no state between calls.
 * Input that cannot be used ends in one of three ways: managed memory flags are set aside in a
 * second list, an unlisted resolution gives no window and raises a flag, and too small a heap is
 * an error. launch_window relies on parse_game_resolution; the other rules are independent of each
 * other.
 */
#include "launch_rules.hpp"

#include <array>

#include "support/strings/text.hpp"

namespace molvarin::game {

namespace {

constexpr std::array<std::pair<uint32_t, uint32_t>, 7> kResolutions{
    {{854, 480}, {1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};

// Entries must be lower case, because each argument is folded before the comparison. The "=" keeps
// "-xx:maxram=" from also matching -XX:MaxRAMPercentage, which has its own entry.
constexpr std::array<std::string_view, 8> kManagedPrefixes{"-xmx",
                                                           "-xms",
                                                           "-xx:maxheapsize=",
                                                           "-xx:initialheapsize=",
                                                           "-xx:maxram=",
                                                           "-xx:maxrampercentage=",
                                                           "-xx:initialrampercentage=",
                                                           "-xx:minrampercentage="};

} // namespace

JvmArgs filter_jvm_args(const std::optional<std::string> &line) {
  JvmArgs out;
  if (!line) return out;
  std::string_view s = *line;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string lower = text::ascii_lower(piece);
    bool managed = false;
    for (auto p : kManagedPrefixes)
      managed = managed || std::string_view(lower).starts_with(p);
    (managed ? out.removed : out.kept).push_back(std::move(piece));
    // A moved-from string has an unspecified value, so it is emptied before the next argument is
    // collected.
    piece.clear();
  };
  for (size_t i = 0; i < s.size();) {
    // Bytes that are not UTF-8 count as part of an argument.
    text::Utf8Char ch = text::decode_utf8(s, i);
    size_t len = ch.length;
    if (ch.valid && text::is_white_space(ch.cp))
      flush();
    else
      piece.append(s.substr(i, len));
    i += len;
  }
  // The last argument has no white space after it to trigger a flush. "-Xmx4G -Da=1" ends with
  // "-Xmx4G" in removed and "-Da=1" in kept.
  flush();
  return out;
}

std::optional<std::pair<uint32_t, uint32_t>> parse_game_resolution(std::string_view value) {
  std::string s(text::trim_ascii(value));
  for (char &c : s)
    if (c == '*' || c == 'X') c = 'x';
  size_t x = s.find('x');
  if (x == std::string::npos || s.find('x', x + 1) != std::string::npos) return std::nullopt;
  auto w = text::parse_u32(text::trim_ascii(std::string_view(s).substr(0, x)));
  auto h = text::parse_u32(text::trim_ascii(std::string_view(s).substr(x + 1)));
  if (!w || !h) return std::nullopt;
  for (auto r : kResolutions)
    if (r.first == *w && r.second == *h) return r;
  return std::nullopt;
}

std::optional<sidecar_protocol::GameWindow> launch_window(const store::LauncherConfig &c, bool &invalid_resolution) {
  invalid_resolution = false;
  // Fullscreen is decided before the resolution is read, so a bad resolution is not reported while
  // it is on.
  if (c.game_fullscreen.value_or(false)) return sidecar_protocol::GameWindow{true, std::nullopt, std::nullopt};
  if (!c.game_resolution) return std::nullopt;
  auto r = parse_game_resolution(*c.game_resolution);
  if (!r) {
    invalid_resolution = true;
    return std::nullopt;
  }
  return sidecar_protocol::GameWindow{false, std::to_string(r->first), std::to_string(r->second)};
}

Result<MemoryPlan> resolve_memory(const store::LauncherConfig &c, uint64_t total_memory_bytes) {
  MemoryPlan plan;
  plan.auto_mode = c.enable_auto_memory.value_or(true);
  // Dividing by 2 * 1024 * 1024 converts to MiB and halves in one step: 16 GiB gives 8192, and a
  // machine with less than 4 GiB fails the check below.
  plan.xmx_mib = plan.auto_mode ? total_memory_bytes / 2097152 : c.memory_allocation.value_or(4096);
  if (plan.xmx_mib < kMinHeapMiB)
    return err("Resolved Xmx is too small: " + std::to_string(plan.xmx_mib) + "MiB. Minimum is 2048MiB.");
  return plan;
}

std::string join_words(const std::vector<std::string> &words) { return text::join(words, " "); }

} // namespace molvarin::game
