// Runs the built launcher as a child process: one-shot `invoke`, or a
// `--headless` session spoken to line by line.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json/json.hpp"
#include "support/process/process.hpp"

namespace molvarin::testing {

class RunningChild;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Environment changes for a child: a value sets, nullopt removes.
using EnvChanges = std::map<std::string, std::optional<std::string>>;
// Our environment with env applied, as "NAME=value" entries (on Windows a
// change replaces the variable whatever the case of its name).
std::vector<std::string> child_environment(const EnvChanges &env);

// Starts exe with its three standard streams piped to us and env applied to
// our environment; throws when it cannot be started.
platform::LaunchedProcess spawn_child(const std::filesystem::path &exe, const std::vector<std::string> &args,
                                      const EnvChanges &env);

RunResult run_process(const std::filesystem::path &exe, const std::vector<std::string> &args,
                      const EnvChanges &env = {}, const std::string &stdin_text = "");

// `molvarin-launcher invoke <command> <args>`.
RunResult invoke(const std::string &command, const json &args = json::object(), const EnvChanges &env = {},
                 const std::filesystem::path &exe = MOLVARIN_LAUNCHER_EXE);

class HeadlessSession {
public:
  explicit HeadlessSession(const EnvChanges &env = {}, const std::filesystem::path &exe = MOLVARIN_LAUNCHER_EXE);
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession &) = delete;
  HeadlessSession &operator=(const HeadlessSession &) = delete;

  // Sends a request and waits for its answer line; other lines are kept.
  json request(const std::string &cmd, const json &args = json::object(),
               std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void send_raw(const std::string &line);
  // Waits for the next line matching pred (lines already received count).
  std::optional<json> wait_for(const std::function<bool(const json &)> &pred,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every line received so far (stdout), in order.
  std::vector<json> lines();
  // Closes stdin and waits for the exit; returns the exit code.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string stderr_text();
  int pid() const;

private:
  void pump(std::chrono::milliseconds wait);
  std::unique_ptr<RunningChild> child_;
  std::string out_buf_, err_text_;
  std::vector<json> lines_;
  int next_id_ = 1;
  std::optional<int> exit_code_;
};

} // namespace molvarin::testing
