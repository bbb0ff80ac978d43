// The main window: label "main", our own pages, the bridge, native dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "app/registry.hpp"
#include "bridge.hpp"
#include "dialogs.hpp"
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
  MainWindow(const MainWindow &) = delete;
  MainWindow &operator=(const MainWindow &) = delete;

  void present();
  GtkWindow *window() const { return window_; }
  WebKitWebView *view() const { return view_; }
  Bridge *bridge() const { return bridge_.get(); }

private:
  GtkWindow *window_;
  WebKitWebView *view_;
  std::unique_ptr<Bridge> bridge_;
};

} // namespace molvarin::gtk
