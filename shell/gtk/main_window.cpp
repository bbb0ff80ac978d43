#include "main_window.hpp"

#include <string>
#include <vector>

#include "downloads.hpp"
#include "navigation.hpp"
#include "page_rules.hpp"

namespace molvarin::gtk {
namespace {

constexpr const char *kTitle = "molvarin！Launcher";
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 700;
// The pages' own background (body and the start-up spinner): the window shows
// it from its first frame instead of black until the page paints.
constexpr const char *kPageBackground = "#97dae7";

// The colour goes to both layers: the view's own background, and a CSS rule on the window behind
// it, which shows wherever the view has not drawn yet.
void paint_background(GtkWindow *window, WebKitWebView *view) {
  GdkRGBA colour;
  gdk_rgba_parse(&colour, kPageBackground);
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider *css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + kPageBackground + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Page-side requests to the community's own services pass whatever CORS
// headers those services send.
void allow_endpoints_cors(WebKitWebView *view, const json &endpoints) {
  std::vector<std::string> patterns;
  // Entries that are not strings, or for which cors_pattern finds no http(s) host, are left out.
  // Two services on one host just list the same pattern twice.
  for (const auto &[name, url] : endpoints.items())
    if (url.is_string())
      if (auto p = cors_pattern(url.get<std::string>())) patterns.push_back(*p);
  // These pointers borrow from the strings in patterns, so patterns must be complete before this
  // point: a later push_back could move the strings and leave the pointers dangling. WebKit finds
  // the end of the list by the closing null.
  std::vector<const char *> list;
  for (const auto &p : patterns)
    list.push_back(p.c_str());
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view, list.data());
}

void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason, gpointer) {
  // A crashed page comes back rather than leaving an empty window.
  webkit_web_view_load_uri(view, kPageIndexUrl);
}

} // namespace

MainWindow::MainWindow(const MainWindowParts &parts) {
  g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
  view_ =
      hold(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context, "user-content-manager", ucm,
                                        "is-controlled-by-automation", parts.automation ? TRUE : FALSE, nullptr)));
  WebKitWebView *view = view_.get();
  window_ = hold(GTK_WINDOW(gtk_application_window_new(parts.app)));

  BridgeHooks hooks;
  hooks.open_external = [this](const std::string &url) { return open_with_default_handler(window_.get(), url); };
  hooks.open_folder = [this](const std::string &path) { return open_folder_with_default_handler(window_.get(), path); };
  hooks.painted = parts.painted;
  bridge_ = std::make_unique<Bridge>(view, parts.registry, parts.main, std::move(hooks));
  allow_endpoints_cors(view, page_fetch_endpoints(page_endpoints()));
  refuse_download_responses(view, true);
  keep_on_own_origin(view);
  script_dialogs_ = SignalConnection(view, route_script_dialogs(view, parts.dialogs));
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

  gtk_window_set_title(window_.get(), kTitle);
  gtk_window_set_default_size(window_.get(), 1280, 800);
  // Below this the main page's panels overlap and the Play button leaves the window.
  GdkGeometry least{};
  least.min_width = kMinWidth;
  least.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_.get(), nullptr, &least, GDK_HINT_MIN_SIZE);
  paint_background(window_.get(), view);
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, kPageIndexUrl);
}

MainWindow::~MainWindow() {
  script_dialogs_.disconnect();
  // Destroying twice is harmless; the host hears of it through "destroy".
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
  // Runs while view_ and window_ still hold their references, so the bare view pointer and the
  // hooks given to the bridge stay valid until it is gone.
  bridge_.reset();
}

void MainWindow::present() {
  // GTK 3 widgets start hidden, so the view inside has to be shown as well as the window.
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
  gtk_window_present(window_.get());
}

} // namespace molvarin::gtk
