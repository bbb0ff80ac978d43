// The core's host in the window build: every request is carried out on the
// GTK main thread; workers wait only for short answers or the folder picker.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "app/host.hpp"
#include "auth_window.hpp"
#include "bridge.hpp"
#include "dialogs.hpp"
#include "gobject_refs.hpp"
#include "main_thread.hpp"

namespace molvarin::gtk {

class GtkHost : public Host {
public:
  GtkHost(MainThread &main, DialogPresenter &dialogs, std::function<void(int)> quit);
  GtkHost(const GtkHost &) = delete;
  GtkHost &operator=(const GtkHost &) = delete;

  // Main thread, once the windows exist.
  void attach(GtkWindow *main_window, Bridge *bridge, AuthWindow *auth);

  Status emit(const std::string &event, const json &payload) override;
  Status open_window(const WindowRequest &request) override;
  Status close_window(const std::string &label) override;
  bool is_window_open(const std::string &label) override;
  std::optional<std::string> pick_folder() override;
  void exit_app(int code) override;

private:
  MainThread &main_;
  DialogPresenter &dialogs_;
  std::function<void(int)> quit_;
  // Touched on the main thread only.
  GtkWindow *main_window_ = nullptr;
  Bridge *bridge_ = nullptr;
  AuthWindow *auth_ = nullptr;
  SignalConnection main_destroyed_; // cut with the host
};

} // namespace molvarin::gtk
