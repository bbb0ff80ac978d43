/*
 * Shows GTK dialogs for a page's alert and confirm and for choosing a folder, without a nested
 * main loop. The script dialog handler takes a reference on WebKit's dialog and hands a closing
 * callback to the presenter. The native presenter stores that callback as data of the GTK dialog's
 * response handler. Answering the GTK dialog, or destroying it, runs the callback, which lets the
 * waiting page script go on.
 */
#include "dialogs.hpp"

#include <utility>

namespace molvarin::gtk {
namespace {

constexpr const char *kProductName = "molvarin！Launcher";

// A dialog's answer callback, owned by its "response" handler: freed with the
// handler, and called once either way (a dialog that goes without a response,
// with its parent for one, answers `unanswered`).
template <class Answer> class OnResponse {
public:
  OnResponse(std::function<void(Answer)> done, Answer unanswered)
      : done_(std::move(done)), unanswered_(std::move(unanswered)) {}
  ~OnResponse() { give(std::move(unanswered_)); }
  void give(Answer a) {
    // Emptied before the call, so a second response, or the destructor that follows an answer,
    // finds nothing left to run.
    if (auto done = std::exchange(done_, nullptr)) done(std::move(a));
  }

  // Connects `handler` with a new OnResponse as its data, deleted by GLib.
  template <class Instance, class Handler>
  static void connect(Instance *instance, Handler handler, std::function<void(Answer)> done, Answer unanswered) {
    // The destroy notify ties the object's life to the handler's closure, so a dialog destroyed
    // unanswered still reaches the destructor and with it the callback.
    g_signal_connect_data(
        instance, "response", G_CALLBACK(handler), new OnResponse(std::move(done), std::move(unanswered)),
        [](gpointer data, GClosure *) { delete static_cast<OnResponse *>(data); }, G_CONNECT_DEFAULT);
  }

private:
  std::function<void(Answer)> done_;
  Answer unanswered_;
};

using FolderResponse = OnResponse<std::optional<std::string>>;
using ButtonResponse = OnResponse<int>;

class NativeDialogs : public DialogPresenter {
public:
  void message(GtkWindow *parent, const std::string &text, std::function<void()> done) override {
    show(parent, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, text, [done](int) { done(); });
  }
  // Only the Yes button counts as consent: closing the window (GTK_RESPONSE_DELETE_EVENT) and
  // losing the parent (GTK_RESPONSE_NONE) both answer false.
  void confirm(GtkWindow *parent, const std::string &text, std::function<void(bool)> done) override {
    show(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text,
         [done](int response) { done(response == GTK_RESPONSE_YES); });
  }
  void pick_folder(GtkWindow *parent, std::function<void(std::optional<std::string>)> done) override {
    // A native chooser is not a widget and its parent does not own it, so the reference from this
    // call keeps it alive until the response.
    GtkFileChooserNative *chooser =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    FolderResponse::connect(
        chooser,
        +[](GtkNativeDialog *d, int response, gpointer data) {
          std::optional<std::string> chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            // The name is null for a choice without a local path, which then answers like a
            // cancel.
            g_autofree char *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            if (name) chosen = name;
          }
          static_cast<FolderResponse *>(data)->give(chosen);
          g_object_unref(d); // the reference taken at creation; the handler's data goes with it
        },
        std::move(done), std::nullopt);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

private:
  static void show(GtkWindow *parent, GtkMessageType type, GtkButtonsType buttons, const std::string &text,
                   std::function<void(int)> done) {
    // The text goes in as the argument of "%s", so a message such as "50%d" is shown as written
    // and not read as a format.
    GtkWidget *dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    ButtonResponse::connect(
        dialog,
        +[](GtkDialog *d, int response, gpointer data) {
          static_cast<ButtonResponse *>(data)->give(response);
          gtk_widget_destroy(GTK_WIDGET(d));
        },
        std::move(done), GTK_RESPONSE_NONE);
    gtk_widget_show(dialog);
  }
};

GtkWindow *window_of(WebKitWebView *view) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view outside a window GTK returns the topmost widget, which need not be a window; the
  // dialog then gets no parent.
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean on_script_dialog(WebKitWebView *view, WebKitScriptDialog *dialog, gpointer data) {
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  auto *presenter = static_cast<DialogPresenter *>(data);
  std::string text = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
  case WEBKIT_SCRIPT_DIALOG_ALERT:
    // The answer may come after this handler has returned, so the dialog needs a reference of its
    // own until the callback has closed it.
    webkit_script_dialog_ref(dialog);
    presenter->message(window_of(view), text, [dialog] {
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    });
    return TRUE;
  case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    webkit_script_dialog_ref(dialog);
    presenter->confirm(window_of(view), text, [dialog](bool yes) {
      // Set before the close, because closing ends the script's wait and settles what confirm()
      // returns.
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

gulong route_script_dialogs(WebKitWebView *view, DialogPresenter &presenter) {
  return g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &presenter);
}

} // namespace molvarin::gtk
