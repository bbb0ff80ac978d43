// The real launcher window, driven through WebKitWebDriver under a private X server.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "support/process/spawn_linux.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"
#include "webdriver.hpp"

namespace molvarin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char *kMainTitle = "molvarin！Launcher";

TEST(Window, OpensTitledMainWindowOfItsSize) {
  LauncherWindow w({});
  auto main = wait_for_window(w.display(), kMainTitle);
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 800);
}

// The window can be made larger, never smaller than 1024 x 700.
TEST(Window, KeepsItsMinimumSize) {
  LauncherWindow w({});
  ASSERT_TRUE(wait_for_window(w.display(), kMainTitle).has_value());
  WebDriver &d = w.driver();
  const std::string rect = "/session/" + d.session() + "/window/rect";
  json small = d.command("POST", rect, json{{"width", 600}, {"height", 400}});
  EXPECT_EQ(small["width"], 1024) << small.dump();
  EXPECT_EQ(small["height"], 700) << small.dump();
  json large = d.command("POST", rect, json{{"width", 1400}, {"height", 900}});
  EXPECT_EQ(large["width"], 1400) << large.dump();
  EXPECT_EQ(large["height"], 900) << large.dump();
}

TEST(Window, MainPageComesFromTheEmbeddedSet) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  // The page may move within our pages on its own (the main page sends a first start to /setup).
  EXPECT_EQ(d.execute("return location.href;").get<std::string>().rfind("molvarin://app/", 0), 0u);
  // The page's module script ran and filled its root element.
  EXPECT_EQ(d.wait_until("document.getElementById('root') && document.getElementById('root').children.length > 0"),
            true);
  // Every file of the set is served as built, with its MIME type.
  const std::map<std::string, std::string> types = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".svg", "image/svg+xml"}};
  int checked = 0;
  for (const auto &e : fs::recursive_directory_iterator(MOLVARIN_PAGES_DIST_DIR)) {
    if (!e.is_regular_file()) continue;
    auto type = types.find(e.path().extension().string());
    if (type == types.end()) continue;
    std::string rel = fs::relative(e.path(), MOLVARIN_PAGES_DIST_DIR).generic_string();
    json r = d.execute_async(R"JS(
const [path, done] = arguments;
fetch('/' + path).then(async (r) => done({ status: r.status, type: r.headers.get('content-type'), body: await r.text() }));
)JS",
                             json::array({rel}));
    EXPECT_EQ(r["status"], 200) << rel;
    EXPECT_EQ(r["type"], type->second) << rel;
    EXPECT_EQ(r["body"], read_text(e.path())) << rel;
    checked++;
  }
  EXPECT_GT(checked, 1);
  json missing =
      d.execute_async("const done = arguments[0]; fetch('/assets/no-such-file.js').then((r) => done(r.status));");
  EXPECT_EQ(missing, 404);
  json route =
      d.execute_async("const done = arguments[0]; fetch('/settings/general').then(async (r) => done(await r.text()));");
  EXPECT_EQ(route, read_text(fs::path(MOLVARIN_PAGES_DIST_DIR) / "index.html"));
}

TEST(Window, BridgeInvokesCommandsWithTheirExactErrors) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  json config = invoke(d, "get_config", json::object());
  ASSERT_EQ(config["ok"], true) << config.dump();
  ASSERT_TRUE(config["value"].is_string());
  EXPECT_TRUE(json::parse(config["value"].get<std::string>()).contains("install_path"));

  json missing = invoke(d, "get_launcher_log_tail", json::object());
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["type"], "string");
  EXPECT_EQ(missing["error"], "invalid args `limitBytes` for command `get_launcher_log_tail`: command "
                              "get_launcher_log_tail missing required key limitBytes");

  json unknown = invoke(d, "no_such_command", json::object());
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "command no_such_command not found");

  // The page-side addresses come from the same variables as the core's, without a trailing slash.
  json endpoints = d.execute("return window.molvarin.endpoints;");
  EXPECT_EQ(endpoints["storage"], w.server() + "/storage");
  EXPECT_EQ(endpoints["community"], w.server() + "/community");
  EXPECT_EQ(endpoints["webApp"], "http://localhost:9/app");
  // ...and are on the CORS allow list: the server sends no CORS headers.
  json cross = d.execute_async("const [url, done] = arguments;"
                               "fetch(url).then((r) => r.json()).then((j) => done(j.from), (e) => done(String(e)));",
                               json::array({w.server() + "/data.json"}));
  EXPECT_EQ(cross, "storage");
}

TEST(Window, ListenReceivesAuthWindowClosed) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  d.execute_async(R"JS(
const done = arguments[0];
window.__events = [];
window.molvarin.listen('auth-window-closed', (e) => window.__events.push(e)).then((stop) => {
  window.__stop = stop;
  done(true);
});
)JS");
  EXPECT_EQ(invoke(d, "close_auth_window", json::object())["ok"], true);
  EXPECT_EQ(d.wait_until("window.__events.length === 1 && window.__events"),
            json::array({{{"event", "auth-window-closed"}, {"payload", nullptr}}}));
  // After unlisten the handler hears nothing more.
  d.execute("window.__stop();");
  invoke(d, "close_auth_window", json::object());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(d.execute("return window.__events.length;"), 1);
}

TEST(Window, AuthWindowOpensInBothModesOneAtATimeWithoutBridge) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  auto main = wait_for_window(w.display(), kMainTitle);
  ASSERT_TRUE(main.has_value());
  d.execute("window.__closed = 0; window.molvarin.listen('auth-window-closed', () => window.__closed++);");

  ASSERT_EQ(invoke(d, "open_auth_window", {{"url", w.server() + "/auth"}, {"mobileMode", false}})["ok"], true);
  auto ms = wait_for_window(w.display(), "Microsoft Authentication");
  ASSERT_TRUE(ms.has_value());
  EXPECT_EQ(ms->width, 800);
  EXPECT_EQ(ms->height, 600);
  EXPECT_EQ(ms->transient_for, main->id);

  // The outside page in the auth window sees no bridge.
  json handles = d.command("GET", "/session/" + d.session() + "/window/handles");
  ASSERT_EQ(handles.size(), 2u);
  std::string main_handle = d.command("GET", "/session/" + d.session() + "/window");
  for (const auto &h : handles) {
    if (h == main_handle) continue;
    d.command("POST", "/session/" + d.session() + "/window", {{"handle", h}});
    d.wait_until("document.readyState === 'complete' && location.href.startsWith('http')");
    EXPECT_EQ(d.execute("return [typeof window.molvarin, typeof (window.webkit && window.webkit.messageHandlers "
                        "&& window.webkit.messageHandlers.molvarin)];"),
              json::array({"undefined", "undefined"}));
    d.command("POST", "/session/" + d.session() + "/window", {{"handle", main_handle}});
  }

  // A second open replaces the first (its close request counts once).
  ASSERT_EQ(invoke(d, "open_auth_window", {{"url", w.server() + "/auth"}, {"mobileMode", true}})["ok"], true);
  auto web = wait_for_window(w.display(), "Web App Authentication");
  ASSERT_TRUE(web.has_value());
  EXPECT_EQ(web->width, 500);
  EXPECT_EQ(web->height, 800);
  int auth_windows = 0;
  for (const auto &x : list_windows(w.display()))
    if (x.title != kMainTitle) auth_windows++;
  EXPECT_EQ(auth_windows, 1);
  EXPECT_EQ(d.wait_until("window.__closed === 1 && window.__closed"), 1);

  EXPECT_EQ(invoke(d, "close_auth_window", json::object())["ok"], true);
  EXPECT_EQ(d.wait_until("window.__closed === 2 && window.__closed"), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto &x : list_windows(w.display()))
    EXPECT_EQ(x.title, kMainTitle);
}

TEST(Window, FramesAndOtherOriginsNeitherSeeNorReachTheBridge) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  json reports = d.execute_async(R"JS(
const [probeUrl, done] = arguments;
const reports = [];
addEventListener('message', (e) => {
  if (!e.data || !e.data.probe) return;
  reports.push(e.data.probe);
  if (reports.length === 3) done(reports);
});
window.__requests = 0;
document.addEventListener('molvarin:request', () => window.__requests++);
const probe = (setup) => { const f = document.createElement('iframe'); setup(f); document.body.append(f); return f; };
const script = document.createElement('script');
fetch(probeUrl).then((r) => r.text()).then((html) => {
  probe((f) => { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = html; });
  probe((f) => { f.srcdoc = html; });
  probe((f) => { f.src = probeUrl; });
});
)JS",
                                 json::array({w.server() + "/probe.html"}));
  ASSERT_EQ(reports.size(), 3u) << reports.dump();
  for (const auto &r : reports) {
    EXPECT_EQ(r["molvarin"], "undefined") << r.dump();
    EXPECT_EQ(r["handler"], "undefined") << r.dump();
  }
  // The sandboxed and the outside frame cannot reach the top document at all.
  int blocked = 0;
  for (const auto &r : reports)
    if (r["parentMolvarin"] == "blocked" && r["parentDocument"] == "blocked") blocked++;
  EXPECT_EQ(blocked, 2) << reports.dump();

  // A same-origin frame of our own pages does not get its own bridge either.
  json own = d.execute_async(R"JS(
const done = arguments[0];
const f = document.createElement('iframe');
f.src = '/index.html';
f.onload = () => done(typeof f.contentWindow.molvarin);
document.body.append(f);
)JS");
  EXPECT_EQ(own, "undefined");

  // The top frame stays on our origin: an outside address goes to the default handler.
  std::string outside = w.server() + "/probe.html?top";
  d.execute("location.href = arguments[0];", json::array({outside}));
  EXPECT_TRUE(w.wait_opened(outside)) << w.opened_addresses();
  // The page may move within our pages on its own (the main page sends a first start to /setup).
  EXPECT_EQ(d.execute("return location.href;").get<std::string>().rfind("molvarin://app/", 0), 0u);
}

TEST(Window, BlankLinksAndOpenExternalReachTheDefaultHandler) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  d.execute(R"JS(
const a = document.createElement('a');
a.id = 'outside-link'; a.target = '_blank'; a.href = 'https://example.invalid/news?id=1'; a.textContent = 'news';
a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:30px;background:#fff';
document.body.append(a);
)JS");
  json el = d.command("POST", "/session/" + d.session() + "/element",
                      {{"using", "css selector"}, {"value", "#outside-link"}});
  std::string id = el.begin().value();
  d.command("POST", "/session/" + d.session() + "/element/" + id + "/click");
  EXPECT_TRUE(w.wait_opened("https://example.invalid/news?id=1")) << w.opened_addresses();
  // The page may move within our pages on its own (the main page sends a first start to /setup).
  EXPECT_EQ(d.execute("return location.href;").get<std::string>().rfind("molvarin://app/", 0), 0u);
  EXPECT_EQ(d.command("GET", "/session/" + d.session() + "/window/handles").size(), 1u);

  EXPECT_EQ(invoke(d, "get_config", json::object())["ok"], true); // the page is still alive
  json mail = d.execute_async(
      "const done = arguments[0]; window.molvarin.openExternal('mailto:team@example.invalid').then(() => done('ok'), "
      "(e) => done(e));");
  EXPECT_EQ(mail, "ok");
  EXPECT_TRUE(w.wait_opened("mailto:team@example.invalid"));
  json file = d.execute_async("const done = arguments[0]; window.molvarin.openExternal('file:///etc/passwd')"
                              ".then(() => done('opened'), (e) => done(typeof e));");
  EXPECT_EQ(file, "string");
  EXPECT_EQ(w.opened_addresses().find("file:"), std::string::npos);

  // A folder the page names by its path opens in the file manager; a file never does.
  std::filesystem::path folder = make_temp_dir("molvarin-open");
  std::filesystem::create_directories(folder / "instances");
  std::ofstream(folder / "run.sh") << "#!/bin/sh\n";
  auto open = [&](const std::string &path) {
    return d.execute_async("const [path, done] = arguments; window.molvarin.openExternal(path)"
                           ".then(() => done('opened'), (e) => done(String(e)));",
                           json::array({path}));
  };
  EXPECT_EQ(open((folder / "instances").string()), "opened");
  EXPECT_TRUE(w.wait_opened((folder / "instances").string())) << w.opened_addresses();
  EXPECT_NE(open((folder / "run.sh").string()).get<std::string>().find("Not a folder"), std::string::npos);
  EXPECT_NE(open((folder / "missing").string()).get<std::string>().find("Not a folder"), std::string::npos);
  EXPECT_EQ(w.opened_addresses().find("run.sh"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST(Window, AlertAndConfirmStayAnswerableUnderAutomation) {
  LauncherWindow w({});
  w.wait_loaded();
  WebDriver &d = w.driver();
  std::string s = "/session/" + d.session();
  d.execute("setTimeout(() => { window.__answer = confirm('続けますか？'); }, 0);");
  json text;
  for (int i = 0; i < 50 && !d.try_command("GET", s + "/alert/text", &text).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(text, "続けますか？");
  d.command("POST", s + "/alert/dismiss");
  EXPECT_EQ(d.wait_until("window.__answer === false ? 'no' : ''"), "no");

  d.execute("setTimeout(() => { window.__answer = confirm('ok?'); }, 0);");
  for (int i = 0; i < 50 && !d.try_command("GET", s + "/alert/text", &text).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  d.command("POST", s + "/alert/accept");
  EXPECT_EQ(d.wait_until("window.__answer === true ? 'yes' : ''"), "yes");
}

TEST(Window, PaintsTheMainPageAndSavesAScreenshot) {
  LauncherWindow w({});
  w.wait_loaded();
  w.driver().wait_until("document.getElementById('root') && document.getElementById('root').children.length > 0");
  w.driver().execute_async("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));");
  // The page posts its first contentful paint through the bridge.
  std::string mark;
  for (int i = 0; i < 100 && mark.find("first-paint ") == std::string::npos; i++) {
    std::ifstream in(w.tmp() / "startup-mark.txt");
    std::getline(in, mark);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(mark.find("first-paint "), std::string::npos);

  std::string png_base64 = w.driver().command("GET", "/session/" + w.driver().session() + "/screenshot");
  gsize len = 0;
  guchar *png = g_base64_decode(png_base64.c_str(), &len);
  fs::path out = fs::path(MOLVARIN_SCREENSHOT_DIR) / "window-main.png";
  fs::create_directories(out.parent_path());
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(png), static_cast<std::streamsize>(len));
  g_free(png);
  GError *error = nullptr;
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(out.c_str(), &error);
  ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 1280);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 800);
  // A painted page has more than a background: count distinct colours.
  std::set<uint32_t> colours;
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar *px = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); y += 2)
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); x += 2) {
      const guchar *p = px + y * stride + x * channels;
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  g_object_unref(pixbuf);
  EXPECT_GT(colours.size(), 8u) << "the page did not paint (screenshot: " << out << ")";
}

TEST(Window, WithoutAppdataSettingsLiveUnderXdgConfigHome) {
  LauncherWindow w({.with_appdata = false, .env = {}, .prepare = {}});
  w.wait_loaded();
  json saved = invoke(w.driver(), "save_config", {{"config", "{\"install_path\":\"/games/molvarin\"}"}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  // The main page may save its own first-start settings over ours meanwhile, so compare
  // where the file is and what the core reads back, not one writer's text.
  fs::path stored = w.tmp() / "config" / "MolvarinLauncher" / "config" / "settings.json";
  ASSERT_TRUE(fs::exists(stored));
  // A page save may land between our read and the file's, so read both again until one pair agrees.
  json got;
  for (int i = 0; i < 50; i++) {
    got = invoke(w.driver(), "get_config", json::object());
    ASSERT_EQ(got["ok"], true) << got.dump();
    if (got["value"] == read_text(stored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(got["value"], read_text(stored));
}

// A launcher started as a child with its output collected on a thread of its
// own, so a chatty child never blocks on a full pipe.
class RunningLauncher {
public:
  explicit RunningLauncher(const EnvChanges &env) {
    auto child = spawn_child(MOLVARIN_LAUNCHER_EXE, {}, env);
    pid_ = child.pid;
    child.in.reset();
    reader_ = std::thread([this, out = std::move(child.out), err = std::move(child.err)]() mutable {
      platform::posix::OutputStreams streams(std::move(out), std::move(err));
      while (streams.open()) {
        pollfd fds[2];
        streams.poll_set(fds);
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (auto ev = streams.read_ready(fds)) {
          std::lock_guard lock(mutex_);
          text_ += ev->bytes;
        }
      }
    });
  }
  ~RunningLauncher() {
    stop();
    if (reader_.joinable()) reader_.join();
  }
  bool running() { return pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return text_;
  }

private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

TEST(Window, SecondStartPresentsTheRunningWindow) {
  XDisplay display;
  SessionBus bus;
  fs::path tmp = make_temp_dir("molvarin-window");
  // Both starts get this test's own display and bus, whatever the caller's
  // environment holds (another display, a Wayland session, a desktop bus).
  EnvChanges env = {{"DISPLAY", display.name()},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"GDK_BACKEND", "x11"},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"APPDATA", (tmp / "appdata").string()},
                    {"XDG_DATA_HOME", (tmp / "data").string()},
                    {"XDG_CACHE_HOME", (tmp / "cache").string()}};
  RunningLauncher first(env);
  // The first start owns the application's name on the bus before it opens its
  // window; both are waited for, and a first start that ends fails at once.
  auto ready = [&] { return bus.has_owner("com.molvarin.launcher") && window_count(display.name(), kMainTitle) == 1; };
  ASSERT_TRUE(wait_while_running(ready, [&] { return first.running(); })) << first.output();

  RunResult second = run_process(MOLVARIN_LAUNCHER_EXE, {}, env);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(window_count(display.name(), kMainTitle), 1);
  EXPECT_TRUE(first.running()) << first.output(); // the first one still runs
  first.stop();
  fs::remove_all(tmp);
}

} // namespace
} // namespace molvarin::testing
