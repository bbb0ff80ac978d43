#include "process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace molvarin::testing {

namespace {

std::vector<std::string> child_environment(const EnvChanges &env) {
  std::map<std::string, std::string> vars;
  for (char **e = environ; *e; e++) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto &[k, v] : env) {
    if (v)
      vars[k] = *v;
    else
      vars.erase(k);
  }
  std::vector<std::string> out;
  for (const auto &[k, v] : vars)
    out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const std::filesystem::path &exe, const std::vector<std::string> &args, const EnvChanges &env, int &in_fd,
            int &out_fd, int &err_fd) {
  int in[2], out[2], errp[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(errp, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_s = child_environment(env);
  std::vector<char *> envp;
  for (auto &e : env_s)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(errp[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(errp[1]);
  in_fd = in[1];
  out_fd = out[0];
  err_fd = errp[0];
  return pid;
}

void write_all(int fd, const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
}

} // namespace

RunResult run_process(const std::filesystem::path &exe, const std::vector<std::string> &args, const EnvChanges &env,
                      const std::string &stdin_text) {
  ::signal(SIGPIPE, SIG_IGN);
  int in, out, errfd;
  pid_t pid = spawn(exe, args, env, in, out, errfd);
  write_all(in, stdin_text);
  ::close(in);
  RunResult r;
  pollfd fds[2] = {{out, POLLIN, 0}, {errfd, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        open_count--;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

RunResult invoke(const std::string &command, const json &args, const EnvChanges &env,
                 const std::filesystem::path &exe) {
  return run_process(exe, {"invoke", command, args.dump()}, env);
}

HeadlessSession::HeadlessSession(const EnvChanges &env, const std::filesystem::path &exe) {
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = spawn(exe, {"--headless"}, env, in_, out_, err_);
}

HeadlessSession::~HeadlessSession() {
  if (!exit_code_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
}

void HeadlessSession::pump(std::chrono::milliseconds wait) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
  char buf[65536];
  for (int i = 0; i < 2; i++) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
    if (n <= 0) {
      if (i == 0) {
        ::close(out_);
        out_ = -1;
      } else {
        ::close(err_);
        err_ = -1;
      }
      continue;
    }
    if (i == 1) {
      err_text_.append(buf, static_cast<size_t>(n));
      continue;
    }
    out_buf_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = out_buf_.find('\n')) != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      auto parsed = parse_json(line, Duplicates::Allow);
      lines_.push_back(parsed.ok() ? *parsed : json{{"unparsed", line}});
    }
  }
}

void HeadlessSession::send_raw(const std::string &line) { write_all(in_, line + "\n"); }

json HeadlessSession::request(const std::string &cmd, const json &args, std::chrono::milliseconds timeout) {
  int id = next_id_++;
  send_raw(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  auto answer = wait_for([id](const json &l) { return l.contains("id") && l["id"] == id; }, timeout);
  if (!answer) throw std::runtime_error("no answer to " + cmd);
  return *answer;
}

std::optional<json> HeadlessSession::wait_for(const std::function<bool(const json &)> &pred,
                                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t seen = 0;
  for (;;) {
    for (; seen < lines_.size(); seen++)
      if (pred(lines_[seen])) return lines_[seen];
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (out_ < 0 && err_ < 0)) return std::nullopt;
    pump(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                  std::chrono::milliseconds(100)));
  }
}

std::vector<json> HeadlessSession::lines() {
  pump(std::chrono::milliseconds(0));
  return lines_;
}

std::string HeadlessSession::stderr_text() {
  pump(std::chrono::milliseconds(0));
  return err_text_;
}

int HeadlessSession::finish(std::chrono::milliseconds timeout) {
  if (exit_code_) return *exit_code_;
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_ >= 0 || err_ >= 0) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    pump(std::chrono::milliseconds(100));
  }
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *exit_code_;
    }
    ::usleep(20000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  exit_code_ = -1;
  return -1;
}

} // namespace molvarin::testing
