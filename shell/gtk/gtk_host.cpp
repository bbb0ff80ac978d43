#include "gtk_host.hpp"

#include <unistd.h>

#include <cstdio>

namespace molvarin::gtk {
namespace {
constexpr const char *kAuthLabel = "auth-window";
constexpr const char *kMainLabel = "main";
} // namespace

GtkHost::GtkHost(MainThread &main, DialogPresenter &dialogs, std::function<void(int)> quit)
    : main_(main), dialogs_(dialogs), quit_(std::move(quit)) {}

void GtkHost::attach(GtkWindow *main_window, Bridge *bridge, AuthWindow *auth) {
  main_window_ = main_window;
  bridge_ = bridge;
  auth_ = auth;
  // Work queued before the window is destroyed may run after it; clearing the pointers keeps that
  // work off the dead window and its bridge.
  main_destroyed_ = SignalConnection(main_window, g_signal_connect(main_window, "destroy",
                                                                   G_CALLBACK(+[](GtkWidget *, gpointer self) {
                                                                     auto *host = static_cast<GtkHost *>(self);
                                                                     host->main_window_ = nullptr;
                                                                     host->bridge_ = nullptr;
                                                                   }),
                                                                   this));
}

Status GtkHost::emit(const std::string &event, const json &payload) {
  // Only the main window carries the bridge, so "all windows" reach the same page.
  if (!main_.post([this, event, payload] {
        if (bridge_) bridge_->emit(event, payload);
      }))
    return err("the launcher is closing");
  return {};
}

Status GtkHost::open_window(const WindowRequest &request) {
  if (request.label != kAuthLabel) return err("Failed to open auth window: unknown window label " + request.label);
  return main_.call<Status>(
      [this, request](std::function<void(Status)> done) {
        if (!auth_) return done(err("Failed to open auth window: no window host"));
        // A request naming "main" as parent gets the main window; no parent or another label
        // passes null.
        GtkWindow *parent = request.parent && *request.parent == kMainLabel ? main_window_ : nullptr;
        done(auth_->open(request, parent));
      },
      err("Failed to open auth window: the launcher is closing"));
}

Status GtkHost::close_window(const std::string &label) {
  main_.post([this, label] {
    if (label == kAuthLabel && auth_) auth_->close();
    if (label == kMainLabel && main_window_) gtk_window_close(main_window_);
  });
  return {};
}

bool GtkHost::is_window_open(const std::string &label) {
  return main_.call<bool>(
      [this, label](std::function<void(bool)> done) {
        if (label == kMainLabel) return done(main_window_ != nullptr);
        if (label == kAuthLabel) return done(auth_ && auth_->is_open());
        done(false);
      },
      false);
}

std::optional<std::string> GtkHost::pick_folder() {
  // Meant for a worker: on the main thread call returns before a picker that answers later, so the
  // result would be nullopt.
  return main_.call<std::optional<std::string>>(
      [this](std::function<void(std::optional<std::string>)> done) { dialogs_.pick_folder(main_window_, done); },
      std::nullopt);
}

void GtkHost::exit_app(int code) {
  if (!main_.post([this, code] { quit_(code); })) {
    // A refused post means the queue takes no more work, so quit_ would not run; _exit skips the
    // stdio flush, hence this one.
    std::fflush(nullptr);
    ::_exit(code);
  }
}

} // namespace molvarin::gtk
