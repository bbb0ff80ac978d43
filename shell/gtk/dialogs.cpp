#include "dialogs.hpp"

namespace molvarin::gtk {
namespace {

constexpr const char *kProductName = "molvarin！Launcher";

class NativeDialogs : public DialogPresenter {
public:
  void message(GtkWindow *parent, const std::string &text, std::function<void()> done) override {
    show(parent, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, text, [done](int) { done(); });
  }
  void confirm(GtkWindow *parent, const std::string &text, std::function<void(bool)> done) override {
    show(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text,
         [done](int response) { done(response == GTK_RESPONSE_YES); });
  }
  void pick_folder(GtkWindow *parent, std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative *chooser =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto *cb = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog *d, int response, gpointer data) {
                       auto *done = static_cast<std::function<void(std::optional<std::string>)> *>(data);
                       std::optional<std::string> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         char *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (name) chosen = name;
                         g_free(name);
                       }
                       (*done)(chosen);
                       delete done;
                       g_object_unref(d);
                     }),
                     cb);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

private:
  static void show(GtkWindow *parent, GtkMessageType type, GtkButtonsType buttons, const std::string &text,
                   std::function<void(int)> done) {
    GtkWidget *dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    auto *cb = new std::function<void(int)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog *d, int response, gpointer data) {
                       auto *done = static_cast<std::function<void(int)> *>(data);
                       (*done)(response);
                       delete done;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     cb);
    gtk_widget_show(dialog);
  }
};

GtkWindow *window_of(WebKitWebView *view) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean on_script_dialog(WebKitWebView *view, WebKitScriptDialog *dialog, gpointer data) {
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  auto *presenter = static_cast<DialogPresenter *>(data);
  std::string text = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
  case WEBKIT_SCRIPT_DIALOG_ALERT:
    webkit_script_dialog_ref(dialog);
    presenter->message(window_of(view), text, [dialog] {
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    });
    return TRUE;
  case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    webkit_script_dialog_ref(dialog);
    presenter->confirm(window_of(view), text, [dialog](bool yes) {
      webkit_script_dialog_confirm_set_confirmed(dialog, yes);
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    });
    return TRUE;
  default:
    return FALSE; // prompt and before-unload keep WebKit's dialogs
  }
}

} // namespace

std::unique_ptr<DialogPresenter> make_native_dialogs() { return std::make_unique<NativeDialogs>(); }

void route_script_dialogs(WebKitWebView *view, DialogPresenter &presenter) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &presenter);
}

} // namespace molvarin::gtk
