#include "sidecar_driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char **environ;

namespace molvarin::testing {

bool is_type(const json &m, const std::string &type) {
  return m.is_object() && m.contains("type") && m["type"] == type;
}

SidecarDriver::SidecarDriver(const std::map<std::string, std::string> &env) {
  ::signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> vars;
  for (char **e = environ; *e; e++) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto &[k, v] : env)
    vars[k] = v;
  std::vector<std::string> env_s;
  for (const auto &[k, v] : vars)
    env_s.push_back(k + "=" + v);
  std::vector<char *> envp;
  for (auto &e : env_s)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = MOLVARIN_SIDECAR_EXE;
  char *argv[] = {exe.data(), nullptr};

  int in[2], out[2], errp[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(errp, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(errp[1], 2);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(errp[1]);
  in_ = in[1];
  int out_fd = out[0], err_fd = errp[0];
  out_thread_ = std::thread([this, out_fd] {
    std::string buf;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(out_fd, chunk, sizeof chunk)) != 0) {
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
    ::close(out_fd);
  });
  err_thread_ = std::thread([this, err_fd] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(err_fd, chunk, sizeof chunk)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::lock_guard<std::mutex> lock(mu_);
      err_.append(chunk, static_cast<size_t>(n));
    }
    ::close(err_fd);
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
  if (in_ >= 0) ::close(in_);
  if (out_thread_.joinable()) out_thread_.join();
  if (err_thread_.joinable()) err_thread_.join();
}

void SidecarDriver::send(const json &command) { send_raw(command.dump()); }

void SidecarDriver::send_raw(const std::string &line) {
  std::string s = line + "\n";
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(in_, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
}

std::optional<json> SidecarDriver::wait_for(const std::function<bool(const json &)> &pred,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  std::optional<json> found;
  cv_.wait_for(lock, timeout, [&] {
    for (const auto &m : messages_)
      if (pred(m)) {
        found = m;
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
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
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
