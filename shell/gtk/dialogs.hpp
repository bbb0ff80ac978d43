// Native dialogs: the page's alert and confirm, and the folder picker. The
// presenter is an interface so tests can stand in for the GTK dialogs.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace molvarin::gtk {

class DialogPresenter {
public:
  virtual ~DialogPresenter() = default;
  // Each shows without blocking the main loop and calls done once.
  virtual void message(GtkWindow *parent, const std::string &text, std::function<void()> done) = 0;
  virtual void confirm(GtkWindow *parent, const std::string &text, std::function<void(bool)> done) = 0;
  virtual void pick_folder(GtkWindow *parent, std::function<void(std::optional<std::string>)> done) = 0;
};

std::unique_ptr<DialogPresenter> make_native_dialogs();

// alert and confirm of the view become native dialogs; under automation they
// stay WebKit's own so the WebDriver can answer them. Returns the handler,
// which its owner disconnects before the presenter goes.
gulong route_script_dialogs(WebKitWebView *view, DialogPresenter &presenter);

} // namespace molvarin::gtk
