#include "launch_rules.hpp"

#include <array>

#include "support/text.hpp"

namespace molvarin::game {

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence at s[i] and its code point (invalid bytes count
// as one non-space character).
size_t next_char(std::string_view s, size_t i, char32_t &cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    cp = b < 0x80 ? b : 0xFFFD;
    return 1;
  }
  cp = b & (0x7F >> len);
  for (size_t k = 1; k < len; k++)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

std::string_view trim(std::string_view s) {
  const char *ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

constexpr std::array<std::pair<uint32_t, uint32_t>, 7> kResolutions{
    {{854, 480}, {1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};

constexpr std::array<std::string_view, 8> kManagedPrefixes{"-xmx",
                                                           "-xms",
                                                           "-xx:maxheapsize=",
                                                           "-xx:initialheapsize=",
                                                           "-xx:maxram=",
                                                           "-xx:maxrampercentage=",
                                                           "-xx:initialrampercentage=",
                                                           "-xx:minrampercentage="};

} // namespace

JvmArgs filter_jvm_args(const std::optional<std::string> &text) {
  JvmArgs out;
  if (!text) return out;
  std::string_view s = *text;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string lower = piece;
    for (char &c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool managed = false;
    for (auto p : kManagedPrefixes)
      managed = managed || std::string_view(lower).starts_with(p);
    (managed ? out.removed : out.kept).push_back(std::move(piece));
    piece.clear();
  };
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t len = next_char(s, i, cp);
    if (is_unicode_space(cp))
      flush();
    else
      piece.append(s.substr(i, len));
    i += len;
  }
  flush();
  return out;
}

std::optional<std::pair<uint32_t, uint32_t>> parse_game_resolution(std::string_view text) {
  std::string s(trim(text));
  for (char &c : s)
    if (c == '*' || c == 'X') c = 'x';
  size_t x = s.find('x');
  if (x == std::string::npos || s.find('x', x + 1) != std::string::npos) return std::nullopt;
  auto w = text::parse_u32(trim(std::string_view(s).substr(0, x)));
  auto h = text::parse_u32(trim(std::string_view(s).substr(x + 1)));
  if (!w || !h) return std::nullopt;
  for (auto r : kResolutions)
    if (r.first == *w && r.second == *h) return r;
  return std::nullopt;
}

std::optional<json> launch_window(const store::LauncherConfig &c, bool &invalid_resolution) {
  invalid_resolution = false;
  if (c.game_fullscreen.value_or(false)) return json{{"fullscreen", true}};
  if (!c.game_resolution) return std::nullopt;
  auto r = parse_game_resolution(*c.game_resolution);
  if (!r) {
    invalid_resolution = true;
    return std::nullopt;
  }
  return json{{"width", std::to_string(r->first)}, {"height", std::to_string(r->second)}};
}

Result<MemoryPlan> resolve_memory(const store::LauncherConfig &c, uint64_t total_memory_bytes) {
  MemoryPlan plan;
  plan.auto_mode = c.enable_auto_memory.value_or(true);
  plan.xmx_mib = plan.auto_mode ? total_memory_bytes / 2097152 : c.memory_allocation.value_or(4096);
  if (plan.xmx_mib < kMinHeapMiB)
    return err("Resolved Xmx is too small: " + std::to_string(plan.xmx_mib) + "MiB. Minimum is 2048MiB.");
  return plan;
}

std::string join_words(const std::vector<std::string> &words) {
  std::string out;
  for (const auto &w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

} // namespace molvarin::game
