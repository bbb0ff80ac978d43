#include "online/event_mode.hpp"

#include "net/http.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/strings/text.hpp"

namespace molvarin::online {

namespace {

constexpr int32_t kTokyoOffset = 9 * 3600;
constexpr const char *kPrefix = "/modpacks/molvarin-launcher/manifest-event/";

struct WindowDefinition {
  std::string start_at, end_at;
  std::optional<std::string> title, description;
};

Result<WindowDefinition> decode_window(const std::string &body) {
  TRY_ASSIGN(json doc, parse_json(body));
  TRY_ASSIGN(auto r, FieldReader::of(doc, "struct EventWindowDefinition"));
  WindowDefinition w;
  TRY_ASSIGN(w.start_at, r.req_string("start_at"));
  TRY_ASSIGN(w.end_at, r.req_string("end_at"));
  TRY_ASSIGN(w.title, r.opt_string("title"));
  TRY_ASSIGN(w.description, r.opt_string("description"));
  return w;
}

} // namespace

ordered_json EventModeState::to_json() const {
  ordered_json out = ordered_json::object();
  out["enabled"] = enabled;
  out["title"] = title;
  out["description"] = description;
  out["reason"] = reason;
  // An absent time is written as null, so the member is there in either case.
  out["start_at"] = start_at ? ordered_json(*start_at) : ordered_json(nullptr);
  out["end_at"] = end_at ? ordered_json(*end_at) : ordered_json(nullptr);
  return out;
}

EventModeState decide_event_mode(const EventReplies &replies, const std::function<rfc3339::Instant()> &now) {
  EventModeState s;
  bool manifest = replies.manifest_exists;
  bool in_window = false;
  // The manifest's reason is never replaced.
  auto set_reason = [&](std::string reason) {
    if (!manifest) s.reason = std::move(reason);
  };
  if (manifest) s.reason = "manifest_exists";

  // The returns below go through here, so a window that cannot be fetched or read leaves in_window
  // false while an existing manifest still enables the mode.
  auto finish = [&] {
    s.enabled = manifest || in_window;
    return s;
  };
  if (replies.window_fetch_failed) {
    set_reason("event_window_fetch_error");
    return finish();
  }
  // The status becomes part of the reason: 404 gives event_window_http_404.
  if (replies.window_status < 200 || replies.window_status > 299) {
    set_reason("event_window_http_" + std::to_string(replies.window_status));
    return finish();
  }
  auto window = decode_window(replies.window_body);
  if (!window.ok()) {
    set_reason("invalid_event_window_json");
    return finish();
  }
  // Blank or missing text keeps the default. This runs before the times are parsed, so a bad
  // timestamp does not lose the event's title.
  if (window->title && !text::is_blank(*window->title)) s.title = *window->title;
  if (window->description && !text::is_blank(*window->description)) s.description = *window->description;

  auto start = rfc3339::parse(window->start_at);
  auto end = rfc3339::parse(window->end_at);
  if (!start.ok() || !end.ok()) {
    set_reason("event_window_parse_error");
    return finish();
  }
  rfc3339::Instant current = now();
  s.start_at = rfc3339::format(start->instant, kTokyoOffset);
  s.end_at = rfc3339::format(end->instant, kTokyoOffset);
  // Both ends are inclusive, and instants are compared, so the Tokyo offset affects only the
  // formatted text. An end before the start matches no instant.
  in_window = start->instant <= current && current <= end->instant;
  set_reason(in_window ? "within_event_window" : "outside_event_window");
  return finish();
}

EventModeState get_event_mode_state(const std::function<rfc3339::Instant()> &now) {
  std::string base = endpoint(Endpoint::StorageUrl) + kPrefix;
  EventReplies replies;

  http::Request manifest;
  manifest.url = base + "manifest.json";
  manifest.headers_only = true; // only its existence matters
  manifest.timeout = http::kPageWaitLimit;
  auto m = http::send(manifest);
  replies.manifest_exists = m.ok() && m->success();

  http::Request window;
  window.url = base + "event-window.json";
  window.timeout = http::kPageWaitLimit;
  auto w = http::send(window);
  if (!w.ok()) {
    replies.window_fetch_failed = true;
  } else {
    replies.window_status = w->status;
    replies.window_body = std::move(w->body);
  }
  return decide_event_mode(replies, now);
}

} // namespace molvarin::online
