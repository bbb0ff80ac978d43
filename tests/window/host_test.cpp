// The window host in-process, with dialog doubles: script dialogs without
// automation take the native path, and workers get their answers through the
// main loop without blocking it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "gtk/bridge.hpp"
#include "gtk/dialogs.hpp"
#include "gtk/gtk_host.hpp"
#include "gtk/main_thread.hpp"
#include "testing/null_host.hpp"
#include "x_display.hpp"

namespace molvarin::gtk {
namespace {

// Answers every dialog later from the main loop, as a person would.
class DialogDouble : public DialogPresenter {
public:
  std::vector<std::string> messages, questions;
  bool confirm_answer = true;
  std::optional<std::optional<std::string>> folder; // unset: never answers
  int folder_calls = 0;

  void message(GtkWindow *, const std::string &text, std::function<void()> done) override {
    messages.push_back(text);
    later([done] { done(); });
  }
  void confirm(GtkWindow *, const std::string &text, std::function<void(bool)> done) override {
    questions.push_back(text);
    bool answer = confirm_answer;
    later([done, answer] { done(answer); });
  }
  void pick_folder(GtkWindow *, std::function<void(std::optional<std::string>)> done) override {
    folder_calls++;
    if (folder) {
      auto answer = *folder;
      later([done, answer] { done(answer); });
    }
  }

private:
  static void later(std::function<void()> fn) {
    g_timeout_add(
        150,
        [](gpointer data) -> gboolean {
          auto *f = static_cast<std::function<void()> *>(data);
          (*f)();
          delete f;
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)));
  }
};

// pick_folder() asked from a worker thread, as commands ask it.
struct PickingWorker {
  explicit PickingWorker(GtkHost &host)
      : thread([this, &host] {
          got = host.pick_folder();
          finished = true;
        }) {}
  ~PickingWorker() { join(); }
  void join() {
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> finished = false;
  std::optional<std::string> got = "unset";
  std::thread thread; // last: starts once the answer fields exist
};

class HostTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    display_ = new testing::XDisplay();
    setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  // The X server goes with the suite (GDK lets go of it first), so no server outlives the test.
  static void TearDownTestSuite() {
    if (GdkDisplay *d = gdk_display_get_default()) gdk_display_close(d);
    delete display_;
    display_ = nullptr;
  }
  // Runs the main loop until pred holds or the time (~10 s) has passed.
  static bool spin_until(const std::function<bool()> &pred,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end)
      g_main_context_iteration(nullptr, FALSE) || (std::this_thread::sleep_for(std::chrono::milliseconds(2)), true);
    return pred();
  }
  static testing::XDisplay *display_;
};
testing::XDisplay *HostTest::display_ = nullptr;

TEST_F(HostTest, AlertAndConfirmTakeTheNativePathWithoutAutomation) {
  for (bool answer : {true, false}) {
    DialogDouble dialogs;
    dialogs.confirm_answer = answer;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    route_script_dialogs(view, dialogs);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view,
                              "<script>alert('お知らせ'); const a = confirm('続けますか？');"
                              "document.title = 'answer:' + a;</script>",
                              nullptr);
    std::string expected = std::string("answer:") + (answer ? "true" : "false");
    // The double answers from a main-loop timer, so reaching the title shows
    // the loop kept running while the page waited.
    EXPECT_TRUE(spin_until([&] {
      const char *t = webkit_web_view_get_title(view);
      return t && expected == t;
    }));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"お知らせ"});
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{"続けますか？"});
    gtk_widget_destroy(window);
  }
}

TEST_F(HostTest, FolderPickerAnswersAWorkerThroughTheMainLoop) {
  for (std::optional<std::string> chosen :
       {std::optional<std::string>("/games/molvarin"), std::optional<std::string>()}) {
    MainThread main;
    DialogDouble dialogs;
    dialogs.folder = chosen;
    GtkHost host(main, dialogs, [](int) {});
    PickingWorker worker(host);
    EXPECT_TRUE(spin_until([&] { return worker.finished.load(); }));
    worker.join();
    EXPECT_EQ(worker.got, chosen);
    EXPECT_EQ(dialogs.folder_calls, 1);
  }
}

TEST_F(HostTest, ShutdownAnswersWaitingWorkers) {
  MainThread main;
  DialogDouble dialogs; // never answers the picker
  GtkHost host(main, dialogs, [](int) {});
  PickingWorker worker(host);
  EXPECT_TRUE(spin_until([&] { return dialogs.folder_calls == 1; }));
  EXPECT_FALSE(worker.finished.load());
  main.shutdown();
  worker.join();
  EXPECT_EQ(worker.got, std::nullopt);
  // After shutdown nothing waits: window questions answer at once.
  EXPECT_FALSE(host.is_window_open("auth-window"));
  EXPECT_FALSE(host.open_window({"auth-window", "https://example.invalid/", "t", 800, 600, {}}).ok());
}

TEST_F(HostTest, ExitFromAWorkerQuitsOnTheMainThreadWithItsCode) {
  MainThread main;
  DialogDouble dialogs;
  std::optional<int> code;
  std::thread::id quit_thread;
  GtkHost host(main, dialogs, [&](int c) {
    code = c;
    quit_thread = std::this_thread::get_id();
  });
  std::thread worker([&] { host.exit_app(0); });
  worker.join();
  EXPECT_TRUE(spin_until([&] { return code.has_value(); }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(quit_thread, std::this_thread::get_id());
}

TEST_F(HostTest, WorkRunsOnTheMainThreadInOrder) {
  MainThread main;
  std::vector<int> order;
  std::thread::id main_id = std::this_thread::get_id();
  std::atomic<int> wrong_thread = 0;
  std::thread worker([&] {
    for (int i = 0; i < 100; i++)
      main.post([&, i] {
        if (std::this_thread::get_id() != main_id) wrong_thread++;
        order.push_back(i);
      });
  });
  worker.join();
  EXPECT_TRUE(spin_until([&] { return order.size() == 100; }));
  EXPECT_EQ(wrong_thread.load(), 0);
  for (int i = 0; i < 100; i++)
    EXPECT_EQ(order[i], i);
}

// Posted from the main thread itself, work waits behind what was queued before it.
TEST_F(HostTest, PostFromTheMainThreadRunsAfterQueuedWork) {
  MainThread main;
  std::vector<std::string> order;
  main.post([&] {
    order.push_back("first");
    EXPECT_TRUE(main.on_main_thread());
    main.post([&] { order.push_back("posted by first"); });
    order.push_back("first ends");
  });
  main.post([&] { order.push_back("second"); });
  EXPECT_TRUE(spin_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first ends", "second", "posted by first"}));
}

// The idle source that drains the queue points at its MainThread: it goes with it.
TEST_F(HostTest, NoQueuedWorkRunsAfterItsMainThreadIsGone) {
  bool ran = false;
  auto main = std::make_unique<MainThread>();
  // Kept as a number: only compared once the object is gone.
  const auto raw_key = reinterpret_cast<std::uintptr_t>(main.get());
  gpointer raw = reinterpret_cast<gpointer>(raw_key);
  std::thread worker([&] { main->post([&] { ran = true; }); });
  worker.join();
  ASSERT_NE(g_main_context_find_source_by_user_data(nullptr, raw), nullptr);
  main.reset();
  EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, raw), nullptr);
  for (int i = 0; i < 50; i++)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

// Shutdown answering waiters while they finish on their own: every waiter
// gets exactly one answer, the work's or the fallback.
TEST_F(HostTest, ShutdownRacesWithAnsweredWaiters) {
  for (int round = 0; round < 20; round++) {
    MainThread main;
    std::atomic<int> answered = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; i++)
      workers.emplace_back([&] {
        for (int k = 0; k < 20; k++)
          (void)main.call<bool>([](std::function<void(bool)> done) { done(true); }, false);
        answered++;
      });
    spin_until([&] { return answered.load() >= 4; });
    main.shutdown();
    for (auto &w : workers)
      w.join();
    EXPECT_EQ(answered.load(), 8);
  }
}

// A host that goes before its window leaves no handler on the window.
TEST_F(HostTest, TheHostsWindowHandlerGoesWithTheHost) {
  MainThread main;
  DialogDouble dialogs;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto host = std::make_unique<GtkHost>(main, dialogs, [](int) {});
  // Kept as a number: only compared once the object is gone.
  const auto raw_key = reinterpret_cast<std::uintptr_t>(host.get());
  gpointer raw = reinterpret_cast<gpointer>(raw_key);
  host->attach(GTK_WINDOW(window), nullptr, nullptr);
  EXPECT_NE(g_signal_handler_find(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, raw), 0u);
  host.reset();
  EXPECT_EQ(g_signal_handler_find(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, raw), 0u);
  gtk_widget_destroy(window);
}

// A bridge that goes takes its message handler with it; the view stays usable.
TEST_F(HostTest, TheBridgesHandlerGoesWithTheBridge) {
  MainThread main;
  testing::NullHost core_host;
  app::Registry registry{app::Context{core_host, nullptr, nullptr}};
  WebKitWebView *view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  WebKitUserContentManager *ucm = webkit_web_view_get_user_content_manager(view);
  auto bridge = std::make_unique<Bridge>(view, registry, main, BridgeHooks{});
  // Kept as a number: only compared once the object is gone.
  const auto raw_key = reinterpret_cast<std::uintptr_t>(bridge.get());
  gpointer raw = reinterpret_cast<gpointer>(raw_key);
  EXPECT_NE(g_signal_handler_find(ucm, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, raw), 0u);
  bridge.reset();
  EXPECT_EQ(g_signal_handler_find(ucm, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, raw), 0u);
  // The channel is free again: a new bridge registers it anew.
  Bridge again(view, registry, main, BridgeHooks{});
  EXPECT_NE(g_signal_handler_find(ucm, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &again), 0u);
  g_object_unref(view);
}

GtkMessageDialog *open_message_dialog() {
  GtkMessageDialog *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_MESSAGE_DIALOG(l->data);
  g_list_free(tops);
  return found;
}

// The native confirm answers once: with the button, or "no" when it goes
// with its parent unanswered.
TEST_F(HostTest, NativeConfirmAnswersOnceEvenWhenItsParentGoes) {
  auto dialogs = make_native_dialogs();
  for (bool answer_it : {true, false}) {
    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    std::vector<bool> answers;
    dialogs->confirm(GTK_WINDOW(parent), "続けますか？", [&](bool yes) { answers.push_back(yes); });
    GtkMessageDialog *dialog = open_message_dialog();
    ASSERT_NE(dialog, nullptr);
    if (answer_it) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    gtk_widget_destroy(parent);
    spin_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(answers, std::vector<bool>{answer_it}) << (answer_it ? "answered" : "parent closed");
    EXPECT_EQ(open_message_dialog(), nullptr);
  }
}

} // namespace
} // namespace molvarin::gtk
