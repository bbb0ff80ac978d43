#include "navigation.hpp"

#include <filesystem>

#include "net/http.hpp"
#include "page_rules.hpp"

namespace molvarin::gtk {
namespace {

// For a view that sits in no window, GTK returns the topmost widget it finds, which may be the
// view itself; hence the type check and the null result.
GtkWindow *window_of(WebKitWebView *view) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// A missing request or address becomes an empty string, since a std::string must not be built from
// null.
std::string action_uri(WebKitNavigationAction *action) {
  WebKitURIRequest *request = webkit_navigation_action_get_request(action);
  const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Searching backwards from position 0 can only match at the start, so these are prefix tests.
bool is_frame_document(const std::string &uri) {
  return uri.rfind("about:", 0) == 0 || uri.rfind("data:", 0) == 0 || uri.rfind("blob:", 0) == 0;
}

gboolean on_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // TRUE tells WebKit the decision has been made here; FALSE leaves it to the default, which lets
  // the load go on.
  switch (type) {
  case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
    std::string uri = action_uri(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    webkit_policy_decision_ignore(decision);
    if (is_external_address(uri)) (void)open_with_default_handler(window_of(view), uri);
    return TRUE;
  }
  case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
    std::string uri = action_uri(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    if (is_own_page(uri)) return FALSE;
    // mailto: and tel: never load in a view, whichever frame asks.
    if (is_external_address(uri) && !http::is_web_address(uri)) {
      webkit_policy_decision_ignore(decision);
      (void)open_with_default_handler(window_of(view), uri);
      return TRUE;
    }
    // Frames may show outside pages (maps, notices); the main frame is held at
    // its response below, as a navigation action does not say which frame it targets.
    if (http::is_web_address(uri) || is_frame_document(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
    auto *response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // An https page in a frame passes the navigation step and passes here too, because it is not
    // the main resource. The same page in the main frame also passes the navigation step, but is
    // refused below and opened outside.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest *request = webkit_response_policy_decision_get_request(response);
    std::string uri = request ? webkit_uri_request_get_uri(request) : "";
    if (is_own_page(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (is_external_address(uri)) (void)open_with_default_handler(window_of(view), uri);
    return TRUE;
  }
  default:
    return FALSE;
  }
}

GtkWidget *on_create(WebKitWebView *view, WebKitNavigationAction *action, gpointer) {
  std::string uri = action_uri(action);
  if (is_external_address(uri)) (void)open_with_default_handler(window_of(view), uri);
  // Null means no new view is created, so the page gets no second window.
  return nullptr;
}

} // namespace

namespace {

// uri is what is launched and shown is what the error text names. They differ for a folder: a file
// URI against the path the caller gave.
Status launch_default(GtkWindow *parent, const std::string &uri, const std::string &shown) {
  GError *error = nullptr;
  GdkAppLaunchContext *launch = nullptr;
  // Without a parent there is no display to take a launch context from, and the launch goes ahead
  // without one.
  if (parent) launch = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)));
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), launch ? G_APP_LAUNCH_CONTEXT(launch) : nullptr, &error);
  if (launch) g_object_unref(launch);
  if (ok) return {};
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return err("Failed to open " + shown + ": " + text);
}

} // namespace

Status open_with_default_handler(GtkWindow *parent, const std::string &url) {
  if (!is_external_address(url)) return err("not an http, https, mailto or tel address: " + url);
  return launch_default(parent, url, url);
}

Status open_folder_with_default_handler(GtkWindow *parent, const std::string &path) {
  // Only a folder: a file's default handler could run it. The path is resolved
  // once (links and "..", as the system walks them) and exactly that is opened.
  std::error_code ec;
  if (path.empty()) return err("Not a folder: " + path);
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  // canonical sets ec for a path that does not exist, so a missing path and a plain file end in
  // the same error.
  if (ec || !std::filesystem::is_directory(real, ec)) return err("Not a folder: " + path);
  // GLib accepts only absolute names here, which canonical provides, and escapes characters such
  // as spaces.
  gchar *uri = g_filename_to_uri(real.c_str(), nullptr, nullptr);
  if (!uri) return err("Not a folder: " + path);
  std::string text(uri);
  g_free(uri);
  return launch_default(parent, text, path);
}

void keep_on_own_origin(WebKitWebView *view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

} // namespace molvarin::gtk
