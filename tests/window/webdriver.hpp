// A small W3C WebDriver client for WebKitWebDriver, and the session fixture
// that drives the real launcher window under a private X server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/json/json.hpp"
#include "x_display.hpp"

namespace molvarin::testing {

class WebDriver {
public:
  // Starts WebKitWebDriver with `env` added to this process's environment.
  explicit WebDriver(const std::map<std::string, std::string> &env);
  ~WebDriver();
  WebDriver(const WebDriver &) = delete;
  WebDriver &operator=(const WebDriver &) = delete;

  // POST /session launching `binary` with `args`; the launcher is then running.
  void start_session(const std::string &binary, const json &args);

  // One command; returns the "value" member. Throws with the driver's answer on errors.
  json command(const std::string &method, const std::string &path, const json &body = json::object());
  // Like command, but returns the error name ("no such alert", ...) or "" on success.
  std::string try_command(const std::string &method, const std::string &path, json *value = nullptr,
                          const json &body = json::object());

  json execute(const std::string &script, const json &args = json::array());
  // The script gets `done` as its last argument.
  json execute_async(const std::string &script, const json &args = json::array());
  // Polls `expression` until truthy (up to ~15 s); returns its last value.
  json wait_until(const std::string &expression);

  const std::string &session() const { return session_; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string session_;
};

// The page's window.molvarin.invoke(cmd, args): {ok: true, value} or
// {ok: false, type: typeof error, error}.
json invoke(WebDriver &d, const std::string &cmd, const json &args);

// Fresh folders, fake default handler, a loopback page server and a launcher
// session under WebDriver.
class LauncherWindow {
public:
  struct Options {
    bool with_appdata = true;
    std::map<std::string, std::string> env;
    // Runs before the launcher starts: may write files under the fixture's
    // folder (config/ is XDG_CONFIG_HOME) and change the launcher's environment.
    std::function<void(const std::filesystem::path &tmp, std::map<std::string, std::string> &env)> prepare;
  };
  explicit LauncherWindow(const Options &options);
  ~LauncherWindow();

  WebDriver &driver() { return *driver_; }
  const std::string &display() const { return display_.name(); }
  const std::filesystem::path &tmp() const { return tmp_; }
  // Addresses handed to the fake default handler so far, one per line.
  std::string opened_addresses() const;
  // Waits until the fake handler has received `url`.
  bool wait_opened(const std::string &url) const;
  // Base address of the loopback page server (http://127.0.0.1:PORT).
  std::string server() const;
  // Waits until the main page finished loading.
  void wait_loaded();

private:
  XDisplay display_;
  SessionBus bus_;
  std::filesystem::path tmp_;
  struct Server;
  std::unique_ptr<Server> server_;
  std::unique_ptr<WebDriver> driver_;
};

} // namespace molvarin::testing
