#include "sidecar_driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/files/fs.hpp"
#include "testing/process_run.hpp"

namespace molvarin::testing {

bool is_type(const json &m, const std::string &type) {
  return m.is_object() && m.contains("type") && m["type"] == type;
}

SidecarDriver::SidecarDriver(const std::map<std::string, std::string> &env) {
  auto child = spawn_child(MOLVARIN_SIDECAR_EXE, {}, EnvChanges(env.begin(), env.end()));
  pid_ = child.pid;
  in_ = std::move(child.in);
  out_thread_ = std::thread([this, out = std::move(child.out)] {
    std::string buf;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(out.get(), chunk, sizeof chunk)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      buf.append(chunk, static_cast<size_t>(n));
      for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        std::lock_guard<std::mutex> lock(mu_);
        try {
          messages_.push_back(json::parse(line));
        } catch (...) { non_json_.push_back(line); }
        cv_.notify_all();
      }
    }
  });
  err_thread_ = std::thread([this, errors = std::move(child.err)] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(errors.get(), chunk, sizeof chunk)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::lock_guard<std::mutex> lock(mu_);
      err_.append(chunk, static_cast<size_t>(n));
    }
  });
}

SidecarDriver::~SidecarDriver() {
  // A test that ended early must not leave its game behind.
  std::optional<pid_t> running;
  for (const auto &m : messages_) {
    if (is_type(m, "game_pid") && m["pid"].is_number_unsigned()) running = m["pid"].get<pid_t>();
    if (is_type(m, "game_exited")) running.reset();
  }
  if (running) ::kill(*running, SIGKILL);
  if (!exit_code_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  in_.reset();
  if (out_thread_.joinable()) out_thread_.join();
  if (err_thread_.joinable()) err_thread_.join();
}

void SidecarDriver::send(const json &command) { send_raw(command.dump()); }

void SidecarDriver::send_raw(const std::string &line) { (void)fs::write_all(in_.get(), line + "\n"); }

std::optional<json> SidecarDriver::wait_for(const std::function<bool(const json &)> &pred,
                                            std::chrono::milliseconds timeout, size_t from) {
  std::unique_lock<std::mutex> lock(mu_);
  std::optional<json> found;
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
  in_.reset();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      exit_code_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (out_thread_.joinable()) out_thread_.join();
  if (err_thread_.joinable()) err_thread_.join();
  return *exit_code_;
}

} // namespace molvarin::testing
