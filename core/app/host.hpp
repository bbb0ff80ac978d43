// What the core asks of whoever hosts it (the GTK shell or the headless host).
#pragma once

#include <optional>
#include <string>

#include "support/events.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin {

struct WindowRequest {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<std::string> parent; // label of the parent window
};

class Host {
public:
  virtual ~Host() = default;
  // Sends a named event to the pages (only the main window's have the
  // bridge); fails with the host's text when it cannot be delivered.
  virtual Status emit(const std::string &event, const json &payload) = 0;
  // Fails with the text the pages see: "Failed to set parent: " + error, or
  // "Failed to open auth window: " + error.
  virtual Status open_window(const WindowRequest &request) = 0;
  // A close request. The core sends auth-window-closed for the closes it asks
  // for; a host sends it itself only when the user closes the auth window.
  virtual Status close_window(const std::string &label) = 0;
  virtual bool is_window_open(const std::string &label) = 0;
  // Blocks the calling worker until the player picks a folder or cancels.
  virtual std::optional<std::string> pick_folder() = 0;
  // Ends the application with the given exit code.
  virtual void exit_app(int code) = 0;
};

// The host's emit as the modules below the application take it.
inline EmitEvent emit_to(Host &host) {
  return [&host](const std::string &event, const json &payload) { return host.emit(event, payload); };
}

} // namespace molvarin
