// The sign-in window: one at a time, above the main window, showing an
// outside address. It never gets the page bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "app/host.hpp"
#include "gobject_refs.hpp"

namespace molvarin::gtk {

class AuthWindow {
public:
  // on_close_request runs when the user closes the window by its frame.
  AuthWindow(WebKitWebContext *context, bool automation, std::function<void()> on_close_request);
  ~AuthWindow();
  AuthWindow(const AuthWindow &) = delete;
  AuthWindow &operator=(const AuthWindow &) = delete;

  // Main thread only. Fails with "Failed to set parent: ..." or
  // "Failed to open auth window: ...", leaving no window behind.
  Status open(const WindowRequest &request, GtkWindow *parent);
  // Closes without the close-request event (the core sends its own).
  void close();
  bool is_open() const { return window_ != nullptr; }
  GtkWindow *window() const { return window_; }

private:
  static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer self);
  static void on_destroy(GtkWidget *, gpointer self);

  WebKitWebContext *context_;
  bool automation_;
  std::function<void()> on_close_request_;
  GtkWindow *window_ = nullptr;
  // Cut when this object goes, so the window never calls into a gone owner.
  SignalConnection on_delete_, on_destroy_;
};

} // namespace molvarin::gtk
