// The yardstick: a bare WebKitGTK window of the same size loading a one-line
// local page, posting the same first-paint mark as the launcher.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>

namespace {

// Opens one GTK window on the URI given as argument and records when its content is first painted.
// The injected script watches paint entries and posts to the "mark" handler, which runs on_mark in
// this process to append a timestamp to a file. With buffered set, a paint recorded before the
// observer was attached is still reported.
const char *kMarkScript = R"JS(
new PerformanceObserver((list) => {
  if (list.getEntries().some((e) => e.name === 'first-contentful-paint'))
    window.webkit.messageHandlers.mark.postMessage('painted');
}).observe({ type: 'paint', buffered: true });
)JS";

// The time is in monotonic microseconds, so another process on the machine can subtract its own
// start time. Without a path in the environment nothing is written.
void on_mark(WebKitUserContentManager *, WebKitJavascriptResult *, gpointer) {
  const char *path = std::getenv("MOLVARIN_STARTUP_MARK");
  if (path && *path) std::ofstream(path, std::ios::app) << "first-paint " << g_get_monotonic_time() << "\n";
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  // The signal detail, the registered handler name and the name in the script must all be "mark",
  // or the message never arrives.
  g_signal_connect(ucm, "script-message-received::mark", G_CALLBACK(on_mark), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "mark");
  WebKitUserScript *script = webkit_user_script_new(kMarkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(ucm);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
