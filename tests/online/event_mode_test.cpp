/*
 * Tests how event mode is switched on by an event manifest or by a time window. Most cases pass
 * ready-made replies and a fixed clock to decide_event_mode, so no network or real time is
 * involved. The last test lets get_event_mode_state fetch both files from a loopback storage
 * server and checks that the same rules apply to what it receives.
 */
#include <gtest/gtest.h>

#include "online/event_mode.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
namespace {

// text must be a valid RFC 3339 time, since the parsed result is dereferenced without a check.
rfc3339::Instant at(const char *text) { return rfc3339::parse(text)->instant; }

// Parses once and captures the instant by value, so the returned clock always gives the same time
// and does not depend on text staying alive.
std::function<rfc3339::Instant()> clock_at(const char *text) {
  rfc3339::Instant i = at(text);
  return [i] { return i; };
}

// Builds the replies for a window file that arrived with status 200; only the body and the
// manifest's presence vary.
EventReplies window(const std::string &body, bool manifest = false) {
  EventReplies r;
  r.manifest_exists = manifest;
  r.window_status = 200;
  r.window_body = body;
  return r;
}

// One UTC day. Results are reported at +09:00, so the start 00:00Z comes back as 09:00:00+09:00 on
// the same date.
constexpr const char *kDay = R"({"start_at":"2025-01-01T00:00:00Z","end_at":"2025-01-02T00:00:00Z"})";

// A manifest enables event mode whatever the window says; otherwise now must lie within the
// window. The end is inclusive to the nanosecond: with an end of 00:00:00.000000001Z, the same
// instant written as 09:00:00.000000001+09:00 is inside, and 00:00:00.000000002Z is outside.
TEST(EventModeRules, ReasonsAndWindow) {
  struct Case {
    const char *what;
    // Listed as manifest_exists, a flag set only in the failed fetch row, the window status and
    // the window body.
    EventReplies replies;
    const char *now;
    bool enabled;
    std::string reason;
    // Filled whenever both times parse, even if now is outside the window. They stay empty when
    // the window is missing or invalid, also if a manifest has enabled the mode.
    std::optional<std::string> start_at, end_at;
  } cases[] = {
      {"manifest, window 404", {true, false, 404, ""}, "2030-01-01T00:00:00Z", true, "manifest_exists", {}, {}},
      {"no manifest, window 404",
       {false, false, 404, ""},
       "2030-01-01T00:00:00Z",
       false,
       "event_window_http_404",
       {},
       {}},
      {"fetch failed", {false, true, 0, ""}, "2030-01-01T00:00:00Z", false, "event_window_fetch_error", {}, {}},
      {"within", window(kDay), "2025-01-01T12:00:00Z", true, "within_event_window", "2025-01-01T09:00:00+09:00",
       "2025-01-02T09:00:00+09:00"},
      {"end equal to now", window(R"({"start_at":"2025-01-01T00:00:00Z","end_at":"2025-01-02T00:00:00.000000001Z"})"),
       "2025-01-02T09:00:00.000000001+09:00", true, "within_event_window", "2025-01-01T09:00:00+09:00",
       "2025-01-02T09:00:00.000000001+09:00"},
      {"one nanosecond late",
       window(R"({"start_at":"2025-01-01T00:00:00Z","end_at":"2025-01-02T00:00:00.000000001Z"})"),
       "2025-01-02T00:00:00.000000002Z", false, "outside_event_window", "2025-01-01T09:00:00+09:00",
       "2025-01-02T09:00:00.000000001+09:00"},
      {"start after end", window(R"({"start_at":"2025-01-03T00:00:00Z","end_at":"2025-01-01T00:00:00Z"})"),
       "2025-01-02T00:00:00Z", false, "outside_event_window", "2025-01-03T09:00:00+09:00", "2025-01-01T09:00:00+09:00"},
      {"outside but manifest", window(kDay, true), "2026-01-01T00:00:00Z", true, "manifest_exists",
       "2025-01-01T09:00:00+09:00", "2025-01-02T09:00:00+09:00"},
      {"date-only start",
       window(R"({"start_at":"2025-01-01","end_at":"2025-01-02T00:00:00Z"})"),
       "2025-01-01T12:00:00Z",
       false,
       "event_window_parse_error",
       {},
       {}},
      {"not JSON", window("<html>"), "2025-01-01T12:00:00Z", false, "invalid_event_window_json", {}, {}},
      {"missing end",
       window(R"({"start_at":"2025-01-01T00:00:00Z"})"),
       "2025-01-01T12:00:00Z",
       false,
       "invalid_event_window_json",
       {},
       {}},
      {"start given twice",
       window(
           R"({"start_at":"2025-01-01T00:00:00Z","start_at":"2025-01-01T00:00:00Z","end_at":"2025-01-02T00:00:00Z"})"),
       "2025-01-01T12:00:00Z",
       false,
       "invalid_event_window_json",
       {},
       {}},
  };
  for (const auto &c : cases) {
    EventModeState s = decide_event_mode(c.replies, clock_at(c.now));
    EXPECT_EQ(s.enabled, c.enabled) << c.what;
    EXPECT_EQ(s.reason, c.reason) << c.what;
    EXPECT_EQ(s.start_at, c.start_at) << c.what;
    EXPECT_EQ(s.end_at, c.end_at) << c.what;
  }
}

TEST(EventModeRules, TitleAndDescription) {
  // A title of nothing but white space, here including the ideographic space U+3000, and a null
  // description both fall back to the default texts.
  auto s = decide_event_mode(window(R"({"start_at":"2025-01-01T00:00:00Z","end_at":"2025-01-02T00:00:00Z",)"
                                    R"("title":" \u3000 ","description":null})"),
                             clock_at("2025-01-01T00:00:00Z"));
  EXPECT_EQ(s.title, "イベントモード");
  EXPECT_EQ(s.description, "イベント説明");
  // Unparseable times do not discard the texts, and a title that is not blank keeps its
  // surrounding spaces.
  s = decide_event_mode(window(R"({"start_at":"x","end_at":"y","title":" Summer ","description":"d"})"),
                        clock_at("2025-01-01T00:00:00Z"));
  EXPECT_EQ(s.title, " Summer ");
  EXPECT_EQ(s.description, "d");
  EXPECT_EQ(s.reason, "event_window_parse_error");
  // Compared as text, which pins the key order and shows that missing times are written as null
  // instead of being left out.
  EXPECT_EQ(s.to_json().dump(), R"({"enabled":false,"title":" Summer ","description":"d",)"
                                R"("reason":"event_window_parse_error","start_at":null,"end_at":null})");
}

TEST(EventModeRequests, AsksTheStorageForBothFiles) {
  molvarin::testing::LoopbackServer srv;
  // The handler captures this by reference, so changing it later alters the next manifest answer
  // without a new route.
  int manifest_status = 404;
  srv.server.Get("/modpacks/molvarin-launcher/manifest-event/manifest.json",
                 [&](const httplib::Request &, httplib::Response &res) {
                   res.status = manifest_status;
                   res.set_content("{}", "application/json");
                 });
  srv.server.Get("/modpacks/molvarin-launcher/manifest-event/event-window.json",
                 [&](const httplib::Request &, httplib::Response &res) { res.set_content(kDay, "application/json"); });
  molvarin::testing::ScopedEnv env("MOLVARIN_STORAGE_URL", srv.start());

  // The manifest answers 404 here, so only the window can enable the mode.
  auto s = get_event_mode_state(clock_at("2025-01-01T12:00:00Z"));
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.reason, "within_event_window");
  manifest_status = 200;
  // A year after the window has closed only the manifest can enable the mode, yet the window's
  // times are still reported.
  s = get_event_mode_state(clock_at("2026-01-01T12:00:00Z"));
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.reason, "manifest_exists");
  EXPECT_EQ(s.end_at, "2025-01-02T09:00:00+09:00");
}

} // namespace
} // namespace molvarin::online
