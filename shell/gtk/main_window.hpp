// The main window: label "main", our own pages, the bridge, native dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "app/registry.hpp"
#include "bridge.hpp"
#include "dialogs.hpp"
#include "gobject_refs.hpp"
#include "gtk_host.hpp"
#include "main_thread.hpp"

namespace molvarin::gtk {

struct MainWindowParts {
  GtkApplication *app;
  WebKitWebContext *context;
  bool automation;
  app::Registry &registry;
  MainThread &main;
  DialogPresenter &dialogs;
  std::function<void()> painted;
};

class MainWindow {
public:
  explicit MainWindow(const MainWindowParts &parts);
  // Cuts the handlers that reach this object and the dialog presenter, then
  // destroys the window (if the user has not) and lets go of both widgets.
  ~MainWindow();
  MainWindow(const MainWindow &) = delete;
  MainWindow &operator=(const MainWindow &) = delete;

  void present();
  GtkWindow *window() const { return window_.get(); }
  WebKitWebView *view() const { return view_.get(); }
  Bridge *bridge() const { return bridge_.get(); }

private:
  // Held for this object's whole life, even after the user closed the window.
  GObjectRef<WebKitWebView> view_;
  GObjectRef<GtkWindow> window_;
  std::unique_ptr<Bridge> bridge_;
  SignalConnection script_dialogs_;
};

} // namespace molvarin::gtk
