/*
 * Runs WebKitWebDriver as a child process, sends it commands over loopback HTTP, and builds the
 * throwaway surroundings in which it launches the real launcher. The fixture writes its files and
 * environment first, then forks the driver with that environment, and the launcher inherits it
 * when the session starts. Commands go through one request function that returns error text, and a
 * thin wrapper turns that text into exceptions. Addresses the launcher opens outside come back
 * through a text file that a fake handler script appends to.
 */
#include "webdriver.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

// Binding with port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed again because the driver has to bind that port itself.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Probe page for frames and other origins: reports what it can reach of the bridge.
const char *kProbeScript = R"JS(
const report = {};
report.molvarin = typeof window.molvarin;
report.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.molvarin);
try { report.parentMolvarin = typeof parent.molvarin; } catch (e) { report.parentMolvarin = 'blocked'; }
try {
  parent.document.dispatchEvent(new CustomEvent('molvarin:request',
    { detail: JSON.stringify({ id: 999, op: 'invoke', cmd: 'log_frontend_message', args: { msg: 'from-frame' } }) }));
  report.parentDocument = 'reached';
} catch (e) { report.parentDocument = 'blocked'; }
parent.postMessage({ probe: report }, '*');
)JS";

} // namespace

WebDriver::WebDriver(const std::map<std::string, std::string> &env) {
  // Chosen before the fork so both sides know it: the child passes it on the command line and the
  // parent probes it.
  port_ = free_port();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The launcher inherits this environment: no APPDATA unless the test gives one.
    ::unsetenv("APPDATA");
    // Runs in the child only, so the test process keeps its own environment. It comes after the
    // unsetenv so that an APPDATA entry in the map takes effect.
    for (const auto &[k, v] : env)
      ::setenv(k.c_str(), v.c_str(), 1);
    std::string port = "--port=" + std::to_string(port_);
    ::execlp("WebKitWebDriver", "WebKitWebDriver", port.c_str(), "--host=127.0.0.1", nullptr);
    ::_exit(127);
  }
  httplib::Client probe("127.0.0.1", port_);
  // A refused connection gives an empty result and counts as not ready yet. With 100 ms between
  // tries this waits about 10 s; a driver that could not be executed also ends in the throw below.
  for (int i = 0; i < 100; i++) {
    if (auto r = probe.Get("/status"); r && r->status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("WebKitWebDriver did not start");
}

WebDriver::~WebDriver() {
  // Ends the session while the driver can still answer. The non-throwing variant is used because
  // an exception leaving a destructor would terminate the test program.
  if (!session_.empty()) try_command("DELETE", "/session/" + session_);
  // The guard matters because kill with -1 would signal every process the user may signal. Waiting
  // afterwards reaps the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string WebDriver::try_command(const std::string &method, const std::string &path, json *value, const json &body) {
  httplib::Client c("127.0.0.1", port_);
  // Long, because an async script is answered only once the page calls its callback.
  c.set_read_timeout(120, 0);
  httplib::Result r = method == "GET"      ? c.Get(path)
                      : method == "DELETE" ? c.Delete(path)
                                           : c.Post(path, body.dump(), "application/json");
  if (!r) return "no answer from the driver";
  // Parsing without exceptions turns a non-JSON body into a non-object, so the value becomes null
  // and a failure is reported below with its HTTP status and raw body.
  json answer = json::parse(r->body, nullptr, false);
  json v = answer.is_object() ? answer.value("value", json(nullptr)) : json(nullptr);
  // Stored before the status check, so a caller also gets the details of a failed command. With no
  // answer at all it stays untouched.
  if (value) *value = v;
  if (r->status == 200) return "";
  return v.is_object() && v.contains("error") ? v["error"].get<std::string>() + ": " + v.value("message", "")
                                              : "HTTP " + std::to_string(r->status) + " " + r->body;
}

json WebDriver::command(const std::string &method, const std::string &path, const json &body) {
  json value;
  std::string error = try_command(method, path, &value, body);
  if (!error.empty()) throw std::runtime_error(method + " " + path + ": " + error);
  return value;
}

void WebDriver::start_session(const std::string &binary, const json &args) {
  // A braced list of pairs that start with a string becomes a JSON object, hence the doubled
  // braces; with one pair fewer, a level would turn into an array.
  json caps = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  json value = command("POST", "/session", caps);
  session_ = value.at("sessionId").get<std::string>();
}

json WebDriver::execute(const std::string &script, const json &args) {
  return command("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}});
}

json WebDriver::execute_async(const std::string &script, const json &args) {
  return command("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}});
}

json invoke(WebDriver &d, const std::string &cmd, const json &args) {
  // Both outcomes call the callback, so a rejected command comes back as data to compare instead
  // of leaving the script waiting.
  return d.execute_async(R"JS(
const [cmd, args, done] = arguments;
window.molvarin.invoke(cmd, args).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, type: typeof error, error }));
)JS",
                         json::array({cmd, args}));
}

json WebDriver::wait_until(const std::string &expression) {
  json v;
  for (int i = 0; i < 150; i++) {
    // The text is placed inside a return, so it must be a single expression, not statements.
    v = execute("return (" + expression + ");");
    // Mirrors JavaScript truthiness for JSON values; undefined arrives as null. An empty array or
    // object ends the wait, as it is truthy there too.
    if (!v.is_null() && v != false && v != 0 && v != "") return v;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return v;
}

struct LauncherWindow::Server {
  LoopbackServer http;
};

LauncherWindow::LauncherWindow(const Options &options) : tmp_(make_temp_dir("molvarin-window")) {
  server_ = std::make_unique<Server>();
  auto &srv = server_->http.server;
  srv.Get("/probe.html", [](const httplib::Request &, httplib::Response &res) {
    res.set_content(std::string("<!doctype html><title>probe</title><script>") + kProbeScript + "</script>",
                    "text/html");
  });
  srv.Get("/auth", [](const httplib::Request &, httplib::Response &res) {
    res.set_content("<!doctype html><title>sign in</title><p>sign in here</p>", "text/html");
  });
  srv.Get("/data.json", [](const httplib::Request &, httplib::Response &res) {
    // No CORS headers: only the launcher's allow list lets pages read it.
    res.set_content("{\"from\":\"storage\"}", "application/json");
  });
  // The routes are registered before the start, and the start must precede the environment below,
  // which needs the address it returns.
  std::string base = server_->http.start();

  // A fake default handler for http(s), mailto, tel and folders that records each address.
  auto data = tmp_ / "data", config = tmp_ / "config";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(tmp_ / "cache");
  // Adds one line per call, ending in a newline that wait_opened relies on.
  write_text(tmp_ / "open.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (tmp_ / "opened.txt").string() + "'\n");
  ::chmod((tmp_ / "open.sh").c_str(), 0755);
  write_text(data / "applications" / "molvarin-test-open.desktop",
             "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + (tmp_ / "open.sh").string() +
                 " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                 "x-scheme-handler/mailto;x-scheme-handler/tel;inode/directory;\n");
  // The desktop entry only declares what it can open; this list makes it the default. The two are
  // found through XDG_CONFIG_HOME and XDG_DATA_HOME, set below.
  std::string defaults = "[Default Applications]\n";
  for (const char *s : {"http", "https", "mailto", "tel"})
    defaults += std::string("x-scheme-handler/") + s + "=molvarin-test-open.desktop\n";
  defaults += "inode/directory=molvarin-test-open.desktop\n";
  write_text(config / "mimeapps.list", defaults);

  std::map<std::string, std::string> env = {
      {"DISPLAY", display_.name()},
      {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
      {"XDG_DATA_HOME", data.string()},
      {"XDG_CONFIG_HOME", config.string()},
      {"XDG_CACHE_HOME", (tmp_ / "cache").string()},
      {"MOLVARIN_STORAGE_URL", base + "/storage/"},
      {"MOLVARIN_COMMUNITY_URL", base + "/community"},
      {"MOLVARIN_WEBAPP_URL", "http://localhost:9/app"},
      {"MOLVARIN_STARTUP_MARK", (tmp_ / "startup-mark.txt").string()},
  };
  // Later writers win: the fixture's values, then options.env, then prepare, which sees the
  // finished map. Without this entry the launcher has no APPDATA, since the driver's child unsets
  // it.
  if (options.with_appdata) env["APPDATA"] = (tmp_ / "appdata").string();
  for (const auto &[k, v] : options.env)
    env[k] = v;
  if (options.prepare) options.prepare(tmp_, env);
  driver_ = std::make_unique<WebDriver>(env);
  driver_->start_session(MOLVARIN_LAUNCHER_EXE, json::array({"--automation"}));
}

LauncherWindow::~LauncherWindow() {
  // The driver goes first, so the session ends while the page server still runs and before the
  // folder is deleted. The error code overload keeps a failed removal from throwing here.
  driver_.reset();
  server_.reset();
  std::error_code ec;
  std::filesystem::remove_all(tmp_, ec);
}

std::string LauncherWindow::server() const { return server_->http.base(); }

std::string LauncherWindow::opened_addresses() const {
  // Until the first address is opened the file does not exist, and the result is then an empty
  // string.
  std::ifstream in(tmp_ / "opened.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool LauncherWindow::wait_opened(const std::string &url) const {
  for (int i = 0; i < 100; i++) {
    if (opened_addresses().find(url + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void LauncherWindow::wait_loaded() {
  // A complete document alone is not enough, since tests call the bridge object right after this.
  driver_->wait_until("document.readyState === 'complete' && typeof window.molvarin === 'object'");
}

} // namespace molvarin::testing
