/*
 * Runs the sidecar as a child process and talks to it in JSON, one message per line. A single
 * thread reads both output streams; take sorts the bytes under mu_ into messages, lines that are
 * not JSON, and error text, and new standard output wakes waiting tests. Writing and closing the
 * input use in_mu_, so a slow write does not hold up the reader. Both finish and the destructor
 * join the thread, which ends when both streams have ended.
 */
#include "sidecar_driver.hpp"

#include "support/process/process.hpp"
#include "testing/process_run.hpp"

namespace molvarin::testing {

bool is_type(const json &m, const std::string &type) {
  return m.is_object() && m.contains("type") && m["type"] == type;
}

SidecarDriver::SidecarDriver(const std::map<std::string, std::string> &env)
    : child_(RunningChild::start(MOLVARIN_SIDECAR_EXE, {}, child_environment(EnvChanges(env.begin(), env.end())))) {
  // One reader for both streams, until both have ended.
  reader_ = std::thread([this] {
    while (child_->output_open())
      if (auto ev = child_->read(kNoLimit)) take(*ev);
  });
}

void SidecarDriver::take(const platform::ProcessEvent &ev) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ev.kind != platform::ProcessEvent::Kind::Stdout) {
    err_ += ev.bytes;
    return;
  }
  out_buf_ += ev.bytes;
  // One event may carry half a line or several; the rest waits in out_buf_ for its newline.
  for (size_t nl; (nl = out_buf_.find('\n')) != std::string::npos;) {
    std::string line = out_buf_.substr(0, nl);
    out_buf_.erase(0, nl + 1);
    try {
      messages_.push_back(json::parse(line));
    } catch (...) { non_json_.push_back(line); }
  }
  cv_.notify_all();
}

SidecarDriver::~SidecarDriver() {
  // A test that ended early must not leave its game behind.
  std::optional<uint32_t> running;
  for (const auto &m : messages()) {
    if (is_type(m, "game_pid") && m["pid"].is_number_unsigned()) running = m["pid"].get<uint32_t>();
    if (is_type(m, "game_exited")) running.reset();
  }
  if (running) platform::kill_process_forced(*running);
  // Must come before the join, because the reader stops only when the child's streams end.
  if (!exit_code_) child_->kill();
  {
    std::lock_guard<std::mutex> lock(in_mu_);
    child_->close_input();
  }
  if (reader_.joinable()) reader_.join();
}

void SidecarDriver::send(const json &command) { send_raw(command.dump()); }

void SidecarDriver::send_raw(const std::string &line) {
  std::lock_guard<std::mutex> lock(in_mu_);
  child_->write(line + "\n");
}

std::optional<json> SidecarDriver::wait_for(const std::function<bool(const json &)> &pred,
                                            std::chrono::milliseconds timeout, size_t from) {
  std::unique_lock<std::mutex> lock(mu_);
  std::optional<json> found;
  // The predicate runs with mu_ held, so it must not call messages() or another method that locks
  // mu_. Messages that came before the call count too, starting at index from.
  cv_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < messages_.size(); i++)
      if (pred(messages_[i])) {
        found = messages_[i];
        return true;
      }
    return false;
  });
  return found;
}

std::optional<json> SidecarDriver::wait_type(const std::string &type, std::chrono::milliseconds timeout) {
  return wait_for([&](const json &m) { return is_type(m, type); }, timeout);
}

std::vector<json> SidecarDriver::messages() {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

std::string SidecarDriver::stderr_text() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

std::vector<std::string> SidecarDriver::non_json_lines() {
  std::lock_guard<std::mutex> lock(mu_);
  return non_json_;
}

int SidecarDriver::finish(std::chrono::milliseconds timeout) {
  {
    std::lock_guard<std::mutex> lock(in_mu_);
    child_->close_input();
  }
  auto code = child_->wait_exit(timeout);
  if (!code) child_->kill();
  // -1 stands for a child that had to be killed after the timeout.
  exit_code_ = code.value_or(-1);
  if (reader_.joinable()) reader_.join();
  return *exit_code_;
}

} // namespace molvarin::testing
