#include "process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/files/fs.hpp"
#include "support/process/process.hpp"

extern char **environ;

namespace molvarin::testing {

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

namespace {

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

platform::LaunchedProcess spawn_child(const std::filesystem::path &exe, const std::vector<std::string> &args,
                                      const EnvChanges &env) {
  ::signal(SIGPIPE, SIG_IGN);
  platform::LaunchOptions req;
  req.environment = child_environment(env);
  req.in = platform::StdStream::Pipe;
  auto child = platform::launch_process(exe.string(), args, req);
  if (!child.ok()) throw std::runtime_error("cannot start " + exe.string() + ": " + child.error());
  return std::move(child).value();
}

RunResult run_process(const std::filesystem::path &exe, const std::vector<std::string> &args, const EnvChanges &env,
                      const std::string &stdin_text) {
  auto child = spawn_child(exe, args, env);
  (void)fs::write_all(child.in.get(), stdin_text);
  child.in.reset();
  platform::posix::OutputStreams output(std::move(child.out), std::move(child.err));
  RunResult r;
  while (output.open()) {
    pollfd fds[2];
    output.poll_set(fds);
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (auto ev = output.read_ready(fds))
      (ev->kind == platform::ProcessEvent::Kind::Stdout ? r.out : r.err) += ev->bytes;
  }
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  r.exit_code = exit_code_of(status);
  return r;
}

RunResult invoke(const std::string &command, const json &args, const EnvChanges &env,
                 const std::filesystem::path &exe) {
  return run_process(exe, {"invoke", command, args.dump()}, env);
}

HeadlessSession::HeadlessSession(const EnvChanges &env, const std::filesystem::path &exe) {
  auto child = spawn_child(exe, {"--headless"}, env);
  pid_ = child.pid;
  in_ = std::move(child.in);
  output_.emplace(std::move(child.out), std::move(child.err));
}

HeadlessSession::~HeadlessSession() {
  if (!exit_code_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void HeadlessSession::pump(std::chrono::milliseconds wait) {
  // What both streams hold now, waiting up to `wait` for the first chunk; a
  // bounded number of chunks, so a chatty child cannot hold the caller here.
  int wait_ms = static_cast<int>(wait.count());
  for (int chunks = 0; chunks < 64 && output_->open(); chunks++, wait_ms = 0) {
    pollfd fds[2];
    output_->poll_set(fds);
    if (::poll(fds, 2, wait_ms) <= 0) return;
    auto ev = output_->read_ready(fds);
    if (!ev) continue;
    if (ev->kind == platform::ProcessEvent::Kind::Stderr) {
      err_text_ += ev->bytes;
      continue;
    }
    out_buf_ += ev->bytes;
    size_t nl;
    while ((nl = out_buf_.find('\n')) != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      auto parsed = parse_json(line, Duplicates::Allow);
      lines_.push_back(parsed.ok() ? *parsed : json{{"unparsed", line}});
    }
  }
}

void HeadlessSession::send_raw(const std::string &line) { (void)fs::write_all(in_.get(), line + "\n"); }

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
    if (now >= deadline || !output_->open()) return std::nullopt;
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
  in_.reset();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_->open()) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    pump(std::chrono::milliseconds(100));
  }
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = exit_code_of(status);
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
