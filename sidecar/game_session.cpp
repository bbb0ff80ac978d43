/*
 * Runs one game at a time for the launch, stop and status commands and reports its progress,
 * output and exit. A launch request is parsed on the caller's thread, then handed to a pool task
 * that prepares the files, obtains the account, starts the process and stays with it until it ends
 * or watching stops. The state, the child process and the closing flag change under one mutex, so
 * stop and shutdown can meet the launch task at any point. A stop asks the game to end and leaves
 * a second task to kill it after the grace period.
 */
#include "game_session.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "cancel.hpp"
#include "launch_args.hpp"
#include "launch_flow.hpp"
#include "support/files/fs.hpp"
#include "support/process/child_process.hpp"
#include "support/strings/line_splitter.hpp"

namespace molvarin::sidecar_program {

namespace {

using namespace std::chrono_literals;

constexpr auto kStopGrace = 10s;

// One game at a time: idle, preparing (files), running (process). Its tasks
// run on the program's pool and are waited for by shutdown, which leaves a
// running game running.
class GameSession {
public:
  explicit GameSession(CommandTable &program) : p_(program), tasks_(*program.pool) {}
  ~GameSession() { shutdown(); }
  GameSession(const GameSession &) = delete;
  GameSession &operator=(const GameSession &) = delete;

  // Cancels a launch in preparation, stops watching the game (which runs on)
  // and ends the stop timers without a kill, then waits for every task.
  void shutdown() {
    // The child is copied under the lock but used after its release, because the launch task needs
    // mu_ to finish. Waiting comes last: the flags, the notification and stop_watching are what
    // let the tasks return.
    std::shared_ptr<platform::WatchedChild> child;
    {
      std::lock_guard<std::mutex> lock(mu_);
      closing_ = true;
      cancelled_ = true;
      child = child_;
    }
    exited_.notify_all();
    if (child) child->stop_watching();
    tasks_.wait();
  }

  void launch(const json &command) {
    auto req = parse_launch_request(command);
    if (!req.ok()) {
      p_.log.line(req.error());
      p_.out.error(req.error());
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ != State::Idle) {
        p_.out.error(state_ == State::Running ? "The game is already running" : "The game is already being prepared");
        return;
      }
      if (closing_) return;
      state_ = State::Preparing;
      // Reset only after the closing_ check, so a shutdown's cancellation is not undone, and
      // together with the new state, so a stop meant for an earlier launch does not end this one.
      cancelled_ = false;
      try {
        start_task([this, r = std::move(req).value()] { run_launch(r); });
      } catch (...) {
        // No task exists that could leave Preparing, so without this every later launch would be
        // refused.
        state_ = State::Idle;
        throw;
      }
    }
  }

  void status() {
    bool running;
    {
      std::lock_guard<std::mutex> lock(mu_);
      running = state_ == State::Running;
    }
    p_.out.send(sidecar_protocol::status_message(running));
  }

  void stop() {
    std::shared_ptr<platform::WatchedChild> child;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ == State::Preparing) {
        // Only a flag is set; the launch task sees it at its next check, reports the cancellation
        // and goes back to Idle itself.
        cancelled_ = true;
        p_.log.line("Stop: the launch in preparation is cancelled");
        return;
      }
      if (state_ != State::Running) {
        p_.log.line("Stop: no game is running");
        return;
      }
      child = child_;
    }
    p_.log.line("Stop: asking the game (pid " + std::to_string(child->pid()) + ") to end");
    child->terminate();
    std::lock_guard<std::mutex> lock(mu_);
    // The lock was free during terminate, so a shutdown may have begun meanwhile; no new timer is
    // started then.
    if (closing_) return;
    start_task([this, child] {
      std::unique_lock<std::mutex> lock(mu_);
      // The wait ends early when the game is gone, when another has taken its place, or at
      // shutdown. The captured pointer keeps the old child alive, so a new one cannot share its
      // address, and kill reaches only the game that was asked to end.
      if (!exited_.wait_for(lock, kStopGrace, [&] { return child_ != child || closing_; })) {
        p_.log.line("Stop: the game did not end within 10 s; killing it");
        child->kill();
      }
    });
  }

private:
  enum class State { Idle, Preparing, Running };

  // With mu_ held. A task that cannot be posted fails the way a throwing
  // command does.
  void start_task(Task body) {
    if (auto s = tasks_.post(std::move(body)); !s.ok()) throw std::runtime_error("no worker thread: " + s.error());
  }

  // Idle is set before the error goes out, so a client that retries on receiving it is not told
  // that a launch is still being prepared. It locks mu_ and must not be called with the lock held.
  void fail(const std::string &text) {
    p_.log.line("Launch failed: " + text);
    {
      std::lock_guard<std::mutex> lock(mu_);
      state_ = State::Idle;
    }
    p_.out.error(text);
  }

  // Whatever escapes the preparation ends this launch with an error, never
  // the sidecar: later commands still get their answers.
  void run_launch(const LaunchRequest &req) {
    std::string escaped;
    try {
      prepare_and_start(req);
      return;
    } catch (const std::exception &e) { escaped = e.what(); } catch (...) {
      escaped = "unknown error";
    }
    bool preparing;
    {
      std::lock_guard<std::mutex> lock(mu_);
      preparing = state_ == State::Preparing;
    }
    if (preparing)
      fail("The launch failed: " + escaped);
    else
      p_.log.line("Game watch failed: " + escaped);
  }

  void prepare_and_start(const LaunchRequest &req) {
    auto started = std::chrono::steady_clock::now();
    PrepareHooks hooks;
    hooks.cancelled = &cancelled_;
    hooks.log = [this](const std::string &line) { p_.log.line(line); };
    hooks.progress = [this](size_t done, size_t total) {
      p_.out.send(sidecar_protocol::progress_message(done, total));
    };
    auto game = prepare_game(req, hooks);
    if (!game.ok()) return fail(game.error());
    if (cancelled_) return fail(kLaunchCancelled);

    Result<Account> account = p_.token_provider(req.account);
    if (!account.ok()) return fail(account.error());
    LaunchPlan plan = plan_launch(**game, req, *account);
    for (const auto &note : plan.notes)
      p_.log.line(note);
    p_.log.line("Command line: " + plan.logged_command);
    p_.log.line("Working directory: " + fs::narrow_path(req.game_dir));

    std::shared_ptr<platform::WatchedChild> child;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // stop sets cancelled_ under this same lock, so it either comes first and no process is
      // started, or comes later and finds Running with child_ set. fail would lock mu_ again,
      // hence the direct reset here.
      if (cancelled_) {
        state_ = State::Idle;
        p_.out.error(kLaunchCancelled);
        return;
      }
      auto spawned = platform::WatchedChild::spawn(plan.command);
      if (!spawned.ok()) {
        state_ = State::Idle;
        p_.log.line("Launch failed: cannot start " + fs::narrow_path(plan.command.exe) + ": " + spawned.error());
        p_.out.error("Could not start Java (" + fs::narrow_path(plan.command.exe) + "): " + spawned.error());
        return;
      }
      child = std::move(spawned).value();
      child_ = child;
      state_ = State::Running;
      // Inside the lock: game_pid always comes before the output and the exit.
      p_.out.send(sidecar_protocol::game_pid_message(child->pid()));
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    p_.log.line("Game started, pid " + std::to_string(child->pid()) + " (" + std::to_string(ms.count()) +
                " ms after the request)");
    p_.out.send(sidecar_protocol::launch_success_message());
    // Blocks this task until the game ends or watching stops. account stays on this frame for that
    // long, which the token reference in watch depends on.
    watch(child, account->access_token);
  }

  void watch(const std::shared_ptr<platform::WatchedChild> &child, const std::string &token) {
    // One splitter per stream, so an unfinished line on stdout is not joined with bytes from
    // stderr.
    LineSplitter out, err;
    auto emit = [this, &token](const char *stream) {
      return [this, stream, &token](std::string_view line, bool cut) {
        p_.out.send(sidecar_protocol::game_log_message(stream, game_log_line(line, cut, token)));
      };
    };
    std::optional<int> code, signal;
    bool ended = false;
    while (auto ev = child->next_event()) {
      switch (ev->kind) {
      case platform::ProcessEvent::Kind::Stdout:
        out.push(ev->bytes, emit("stdout"));
        break;
      case platform::ProcessEvent::Kind::Stderr:
        err.push(ev->bytes, emit("stderr"));
        break;
      case platform::ProcessEvent::Kind::Terminated:
        code = ev->code;
        signal = ev->signal;
        ended = true;
        break;
      }
    }
    if (!ended) {
      // Watching stopped at shutdown: the game runs on, and has not exited.
      p_.log.line("The sidecar stops watching the game (pid " + std::to_string(child->pid()) + "); it keeps running");
      return;
    }
    // A last line without a newline is still held in the splitter; it is sent here, ahead of the
    // exit message.
    out.flush(emit("stdout"));
    err.flush(emit("stderr"));
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Cleared before the exit message is sent, so a launch in answer to that message is
      // accepted.
      child_.reset();
      state_ = State::Idle;
    }
    exited_.notify_all();
    json message = sidecar_protocol::game_exited_message(code, signal);
    p_.log.line("Game exited: " + to_compact(message));
    p_.out.send(message);
  }

  CommandTable &p_;
  std::mutex mu_;
  std::condition_variable exited_;
  State state_ = State::Idle;
  // Atomic because the preparation reads it through a pointer without mu_; state_, closing_ and
  // child_ are touched only under the lock.
  std::atomic<bool> cancelled_{false};
  bool closing_ = false;
  std::shared_ptr<platform::WatchedChild> child_;
  TaskGroup tasks_; // last: waited for before the rest goes
};

} // namespace

void register_game_commands(CommandTable &program) {
  // The four callbacks share the session, which lives until the last of them is destroyed.
  auto session = std::make_shared<GameSession>(program);
  program.add_command(sidecar_protocol::kLaunch, [session](const json &c) { session->launch(c); });
  program.add_command(sidecar_protocol::kStatus, [session](const json &) { session->status(); });
  program.add_command(sidecar_protocol::kStop, [session](const json &) { session->stop(); });
  program.at_shutdown([session] { session->shutdown(); });
}

} // namespace molvarin::sidecar_program
