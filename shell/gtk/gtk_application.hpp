// The window build of the launcher: one unique GTK application per user.
#pragma once

namespace molvarin::gtk {

struct WindowOptions {
  // Lets WebKitWebDriver drive the window (never on by default).
  bool automation = false;
};

// Runs until the application exits; returns the exit code. A second start
// brings the running window to the front and returns 0.
int run_window(const WindowOptions &options);

} // namespace molvarin::gtk
