// Runs the built launcher-sidecar and speaks to it through its standard streams.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/json/json.hpp"
#include "testing/running_child.hpp"

namespace molvarin::testing {

class SidecarDriver {
public:
  // env: variables to set on top of ours (APPDATA at least).
  explicit SidecarDriver(const std::map<std::string, std::string> &env);
  ~SidecarDriver();
  SidecarDriver(const SidecarDriver &) = delete;
  SidecarDriver &operator=(const SidecarDriver &) = delete;

  void send(const json &command);
  void send_raw(const std::string &line);
  // Waits for a message matching pred, counting those already received from
  // index `from` on.
  std::optional<json> wait_for(const std::function<bool(const json &)> &pred,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60), size_t from = 0);
  std::optional<json> wait_type(const std::string &type, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::vector<json> messages();
  std::string stderr_text();
  std::vector<std::string> non_json_lines();
  // Closes standard input and waits for the exit code.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int pid() const { return child_->pid(); }

private:
  void take(const platform::ProcessEvent &ev);

  std::unique_ptr<RunningChild> child_;
  std::mutex in_mu_; // one writer at a time on its input
  std::thread reader_;
  std::string out_buf_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> messages_;
  std::vector<std::string> non_json_;
  std::string err_;
  std::optional<int> exit_code_;
};

bool is_type(const json &m, const std::string &type);

} // namespace molvarin::testing
