// get_event_mode_state: may the event channel be offered now, and what is the event called.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/json/json.hpp"
#include "support/time/rfc3339.hpp"

namespace molvarin::online {

struct EventModeState {
  bool enabled = false;
  std::string title = "イベントモード";
  std::string description = "イベント説明";
  std::string reason;
  std::optional<std::string> start_at;
  std::optional<std::string> end_at;

  ordered_json to_json() const; // enabled, title, description, reason, start_at, end_at
};

// What the two requests gave.
struct EventReplies {
  bool manifest_exists = false;
  // The window file: a transport failure, or the status and the body.
  bool window_fetch_failed = false;
  long window_status = 0;
  std::string window_body;
};

// The rules after the requests, with the current instant taken from now().
EventModeState decide_event_mode(const EventReplies &replies, const std::function<rfc3339::Instant()> &now);

EventModeState get_event_mode_state(const std::function<rfc3339::Instant()> &now);

} // namespace molvarin::online
