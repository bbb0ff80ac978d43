/*
 * Builds child environments, runs programs to their end, and talks to a long-lived child in JSON
 * lines. What differs by platform sits behind own_environment(), variable_key() and RunningChild.
 * In a HeadlessSession, pump() does all the reading: it fills out_buf_ and err_text_, and moves
 * complete lines, parsed, into lines_, where wait_for() searches. No thread reads in the
 * background, so output arrives only while a method that pumps is running.
 */
#include "process_run.hpp"

#include <stdexcept>
#include <utility>

#include "running_child.hpp"
#include "support/system/system.hpp"

namespace molvarin::testing {

// Entries are matched by variable_key() but keep their spelling. Where keys ignore case, "Path=a"
// changed by PATH=b leaves the single entry "PATH=b".
std::vector<std::string> child_environment(const EnvChanges &env) {
  // key -> (name as spelt, value)
  std::map<std::string, std::pair<std::string, std::string>> vars;
  for (const auto &kv : own_environment()) {
    // Windows keeps the current folder of each drive as "=C:=C:\...".
    auto eq = kv.find('=', 1);
    // In "=C:=C:\x" the search from index 1 finds the "=" at index 3, so the name is "=C:". An
    // entry without such a sign is dropped.
    if (eq == std::string::npos) continue;
    std::string name = kv.substr(0, eq);
    vars[variable_key(name)] = {name, kv.substr(eq + 1)};
  }
  for (const auto &[k, v] : env) {
    if (v)
      vars[variable_key(k)] = {k, *v};
    else
      vars.erase(variable_key(k));
  }
  std::vector<std::string> out;
  for (const auto &[key, var] : vars)
    out.push_back(var.first + "=" + var.second);
  return out;
}

platform::LaunchedProcess spawn_child(const std::filesystem::path &exe, const std::vector<std::string> &args,
                                      const EnvChanges &env) {
  platform::survive_closed_pipes();
  platform::LaunchOptions req;
  req.environment = child_environment(env);
  req.in = platform::StdStream::Pipe;
  auto child = platform::launch_process(exe, args, req);
  if (!child.ok()) throw std::runtime_error("cannot start " + exe.string() + ": " + child.error());
  return std::move(child).value();
}

RunResult run_process(const std::filesystem::path &exe, const std::vector<std::string> &args, const EnvChanges &env,
                      const std::string &stdin_text) {
  auto child = RunningChild::start(exe, args, child_environment(env));
  child->write(stdin_text);
  child->close_input();
  RunResult r;
  // Both streams are drained before the exit is awaited, since a child blocked on a full pipe
  // would never end.
  while (child->output_open())
    if (auto ev = child->read(kNoLimit))
      (ev->kind == platform::ProcessEvent::Kind::Stdout ? r.out : r.err) += ev->bytes;
  r.exit_code = child->wait_exit(kNoLimit).value_or(-1);
  return r;
}

RunResult invoke(const std::string &command, const json &args, const EnvChanges &env,
                 const std::filesystem::path &exe) {
  return run_process(exe, {"invoke", command, args.dump()}, env);
}

HeadlessSession::HeadlessSession(const EnvChanges &env, const std::filesystem::path &exe)
    : child_(RunningChild::start(exe, {"--headless"}, child_environment(env))) {}

HeadlessSession::~HeadlessSession() {
  // A stored code means finish() has already seen the child end or killed it.
  if (!exit_code_) child_->kill();
}

int HeadlessSession::pid() const { return child_->pid(); }

void HeadlessSession::pump(std::chrono::milliseconds wait) {
  // What both streams hold now, waiting up to `wait` for the first chunk; a
  // bounded number of chunks, so a chatty child cannot hold the caller here.
  for (int chunks = 0; chunks < 64 && child_->output_open(); chunks++, wait = std::chrono::milliseconds(0)) {
    auto ev = child_->read(wait);
    if (!ev) return;
    if (ev->kind == platform::ProcessEvent::Kind::Stderr) {
      err_text_ += ev->bytes;
      continue;
    }
    out_buf_ += ev->bytes;
    size_t nl;
    // A chunk can hold several lines or stop inside one: after {"a":1}, a line end and {"b", one
    // line is stored and {"b" stays in the buffer for the next chunk.
    while ((nl = out_buf_.find('\n')) != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      auto parsed = parse_json(line, Duplicates::Allow);
      // Output that is not JSON is kept under "unparsed", so a test can still see it in lines().
      lines_.push_back(parsed.ok() ? *parsed : json{{"unparsed", line}});
    }
  }
}

void HeadlessSession::send_raw(const std::string &line) { child_->write(line + "\n"); }

json HeadlessSession::request(const std::string &cmd, const json &args, std::chrono::milliseconds timeout) {
  // Each request takes a new number, so a late answer to an earlier one is not mistaken for this
  // one's.
  int id = next_id_++;
  send_raw(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  auto answer = wait_for([id](const json &l) { return l.contains("id") && l["id"] == id; }, timeout);
  if (!answer) throw std::runtime_error("no answer to " + cmd);
  return *answer;
}

std::optional<json> HeadlessSession::wait_for(const std::function<bool(const json &)> &pred,
                                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Every call searches from the first line ever received, and a match is not removed: the same
  // predicate finds the same line again. Within a call, each line is tested once.
  size_t seen = 0;
  for (;;) {
    for (; seen < lines_.size(); seen++)
      if (pred(lines_[seen])) return lines_[seen];
    auto now = std::chrono::steady_clock::now();
    // Checked after the search, so even a zero timeout looks at the lines already held.
    if (now >= deadline || !child_->output_open()) return std::nullopt;
    // With 250 ms left this waits at most 100 ms, with 40 ms left at most 40.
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
  child_->close_input();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (child_->output_open()) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    pump(std::chrono::milliseconds(100));
  }
  // Draining and exit share one deadline: of 30 s, 12 s spent reading leave 18 s here. A negative
  // rest becomes zero, which still checks once.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (auto code = child_->wait_exit(std::max(left, std::chrono::milliseconds(0)))) {
    exit_code_ = *code;
    return *exit_code_;
  }
  child_->kill();
  // Remembered like a real code, so later calls return -1 at once.
  exit_code_ = -1;
  return -1;
}

} // namespace molvarin::testing
