#include "gtk_application.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/setup.hpp"
#include "downloads.hpp"
#include "main_window.hpp"
#include "page_scheme.hpp"
#include "support/process/process.hpp"

namespace molvarin::gtk {
namespace {

constexpr const char *kAppId = "com.molvarin.launcher";

// Never destroyed: the process leaves through _exit with it alive.
struct Launcher {
  Launcher() = default;
  Launcher(const Launcher &) = delete;
  Launcher &operator=(const Launcher &) = delete;

  WindowOptions options;
  GtkApplication *app = nullptr;
  MainThread main;
  std::unique_ptr<DialogPresenter> dialogs = make_native_dialogs();
  int exit_code = 0;
  std::unique_ptr<GtkHost> host;
  std::unique_ptr<app::Registry> registry;
  WebKitWebContext *context = nullptr;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<AuthWindow> auth;
};

// Diagnostics for benchmarks: the monotonic time of the main page's first
// paint, appended to the file named by MOLVARIN_STARTUP_MARK.
void write_paint_mark() {
  const char *path = std::getenv("MOLVARIN_STARTUP_MARK");
  if (!path || !*path) return;
  std::ofstream(path, std::ios::app) << "first-paint " << g_get_monotonic_time() << "\n";
}

WebKitWebView *on_create_web_view(WebKitAutomationSession *, gpointer data) {
  auto *l = static_cast<Launcher *>(data);
  return l->window ? l->window->view() : nullptr;
}

void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, gpointer data) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, "molvarin-launcher");
  webkit_application_info_set_version(info, 1, 0, 12);
  webkit_automation_session_set_application_info(session, info);
  // The session goes with the process, as the launcher does: the handler is never cut.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

void on_startup(GApplication *, gpointer data) {
  auto *l = static_cast<Launcher *>(data);
  l->host = std::make_unique<GtkHost>(l->main, *l->dialogs, [l](int code) {
    l->exit_code = code;
    g_application_quit(G_APPLICATION(l->app));
  });
  l->registry = std::make_unique<app::Registry>(app::make_context(*l->host));
  app::add_all_commands(*l->registry);

  l->context = webkit_web_context_get_default();
  // One local page set and no browsing history: the smallest caches do.
  webkit_web_context_set_cache_model(l->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(l->context);
  refuse_downloads(l->context);
  if (l->options.automation) {
    webkit_web_context_set_automation_allowed(l->context, TRUE);
    g_signal_connect(l->context, "automation-started", G_CALLBACK(on_automation_started), l);
  }
}

void on_activate(GApplication *, gpointer data) {
  auto *l = static_cast<Launcher *>(data);
  if (l->window) {
    l->window->present();
    return;
  }
  MainWindowParts parts{l->app,  l->context,  l->options.automation, *l->registry,
                        l->main, *l->dialogs, write_paint_mark};
  l->window = std::make_unique<MainWindow>(parts);
  l->auth = std::make_unique<AuthWindow>(l->context, l->options.automation,
                                         [l] { (void)l->host->emit("auth-window-closed", nullptr); });
  l->host->attach(l->window->window(), l->window->bridge(), l->auth.get());
  l->window->present();
  // The setup step runs once the window exists (after its first frame is
  // queued); neither failure keeps it from opening.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        app::run_setup(static_cast<Launcher *>(data)->registry->context());
        return G_SOURCE_REMOVE;
      },
      l, nullptr);
}

} // namespace

int run_window(const WindowOptions &options) {
  // Lives until the process ends: workers may still hold the host, and the
  // process leaves by _exit below without waiting for them.
  auto *l = new Launcher();
  l->options = options;
  GApplicationFlags flags = options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  l->app = gtk_application_new(kAppId, flags);
  g_signal_connect(l->app, "startup", G_CALLBACK(on_startup), l);
  g_signal_connect(l->app, "activate", G_CALLBACK(on_activate), l);
  char *argv[] = {const_cast<char *>("molvarin-launcher"), nullptr};
  int status = g_application_run(G_APPLICATION(l->app), 1, argv);
  // Workers still running (downloads, a picker) are not waited for: their
  // waits are answered and the process ends here. The sidecar's reader and
  // the reaper of started programs are joined first.
  l->main.shutdown();
  if (l->registry)
    app::shutdown(l->registry->context());
  else
    platform::stop_reaping();
  std::fflush(nullptr);
  ::_exit(status != 0 ? status : l->exit_code);
}

} // namespace molvarin::gtk
