// The window host in-process, with dialog doubles: script dialogs without
// automation take the native path, and workers get their answers through the
// main loop without blocking it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "gtk/dialogs.hpp"
#include "gtk/gtk_host.hpp"
#include "gtk/main_thread.hpp"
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
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  // The X server goes with the suite (GDK lets go of it first), so no server outlives the test.
  static void TearDownTestSuite() {
    if (GdkDisplay *d = gdk_display_get_default()) gdk_display_close(d);
    delete display_;
    display_ = nullptr;
  }
  // Runs the main loop until pred holds or ~10 s pass.
  static bool spin_until(const std::function<bool()> &pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

} // namespace
} // namespace molvarin::gtk
