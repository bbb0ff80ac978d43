/*
 * Wraps a web view in a top-level GTK window and uses window_ as the sole record of whether one is
 * open. A successful open sets it, and the destroy signal clears it whether the close came from
 * the user, from close() or from the parent going away. Only the user's close passes through
 * on_delete first, so only that one runs the callback.
 */
#include "auth_window.hpp"

#include <cmath>

#include "downloads.hpp"

namespace molvarin::gtk {

AuthWindow::AuthWindow(WebKitWebContext *context, bool automation, std::function<void()> on_close_request)
    : context_(context), automation_(automation), on_close_request_(std::move(on_close_request)) {}

AuthWindow::~AuthWindow() {
  // Both handlers are cut before the destroy, which would otherwise call back into an object
  // already being torn down.
  on_delete_.disconnect();
  on_destroy_.disconnect();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

Status AuthWindow::open(const WindowRequest &request, GtkWindow *parent) {
  if (window_) return err("Failed to open auth window: a window with the label `" + request.label + "` already exists");
  if (request.parent && !parent) return err("Failed to set parent: window `" + *request.parent + "` not found");
  // Rounds to the nearest pixel before the check, so 0.4 becomes 0 and is refused.
  int width = static_cast<int>(std::lround(request.width));
  int height = static_cast<int>(std::lround(request.height));
  if (width <= 0 || height <= 0) return err("Failed to open auth window: invalid size");

  // A content manager of its own: no bridge scripts, no handler.
  g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                            "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  refuse_download_responses(WEBKIT_WEB_VIEW(view), false);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  on_delete_ = SignalConnection(window, g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this));
  on_destroy_ = SignalConnection(window, g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this));
  window_ = GTK_WINDOW(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), request.url.c_str());
  gtk_widget_show_all(window);
  return {};
}

void AuthWindow::close() {
  // Destroying emits "destroy" but not "delete-event", so on_close_request_ stays silent.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

gboolean AuthWindow::on_delete(GtkWidget *, GdkEvent *, gpointer self) {
  auto *auth = static_cast<AuthWindow *>(self);
  if (auth->on_close_request_) auth->on_close_request_();
  return FALSE; // let the close proceed
}

// Without this reset, open would keep refusing and close would touch a dead widget.
void AuthWindow::on_destroy(GtkWidget *, gpointer self) { static_cast<AuthWindow *>(self)->window_ = nullptr; }

} // namespace molvarin::gtk
