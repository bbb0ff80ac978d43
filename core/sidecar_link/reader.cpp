// Starting the sidecar and the reader thread that logs and forwards its output.
#include <exception>
#include <iostream>
#include <optional>

#include "sidecar_link/event_sink.hpp"
#include "sidecar_link/line_buffer.hpp"
#include "sidecar_link/sidecar.hpp"
#include "store/log.hpp"
#include "support/files/fs.hpp"
#include "support/process/process.hpp"
#include "support/protocol/sidecar_protocol.hpp"
#include "support/system/system.hpp"

namespace molvarin::sidecar_link {

namespace {

class Reader {
public:
  Reader(std::shared_ptr<platform::PipedChild> child, std::shared_ptr<EventSink> sink, ReaderHooks hooks)
      : child_(std::move(child)), sink_(std::move(sink)), hooks_(std::move(hooks)), log_(store::active_log_path()) {}

  // Nothing thrown while handling one line ends the reader or the process: the
  // failure is logged and reported as a sidecar error, and reading goes on.
  void run() {
    for (;;) {
      std::optional<platform::ProcessEvent> ev;
      try {
        ev = child_->next_event();
      } catch (...) {
        // A throw from next_event ends the reader, unlike one from handle, after which the loop
        // takes the next event.
        failed(current_exception_text());
        return;
      }
      if (!ev) return;
      try {
        handle(*ev);
      } catch (...) { failed(current_exception_text()); }
    }
  }

private:
  void handle(const platform::ProcessEvent &ev) {
    switch (ev.kind) {
    case platform::ProcessEvent::Kind::Stdout:
      for (auto &line : out_.push(ev.bytes))
        guarded([&] { stdout_line(line); });
      break;
    case platform::ProcessEvent::Kind::Stderr:
      for (auto &line : err_.push(ev.bytes))
        guarded([&] { stderr_line(line); });
      break;
    case platform::ProcessEvent::Kind::Terminated:
      terminated(ev.code, ev.signal);
      break;
    }
  }

  // Wraps each line separately: push has already taken the whole batch out of the buffer, so
  // without this a throw on one line would lose those after it.
  template <class F> void guarded(F f) {
    try {
      f();
    } catch (...) { failed(current_exception_text()); }
  }

  // The bare throw rethrows the exception being handled, so this may be called only from inside a
  // catch block; elsewhere it would terminate the process.
  static std::string current_exception_text() {
    try {
      throw;
    } catch (const std::exception &e) { return e.what(); } catch (...) {
      return "unknown exception";
    }
  }

  // Logging and emitting can throw as well. Such an exception is dropped, because letting it leave
  // a noexcept function would end the process.
  void failed(const std::string &what) noexcept {
    try {
      std::string text = "Sidecar reader error: " + what;
      store::append_log_line(log_, "[RUST] " + text);
      (void)sink_->emit("sidecar-error", json(text));
    } catch (...) {}
  }

  void stderr_line(const std::string &line) {
    store::append_log_line(log_, "[STDERR] " + line);
    (void)sink_->emit("sidecar-error", json(line));
  }

  void stdout_line(const std::string &line) {
    (void)sink_->emit("sidecar-ping", json("ping"));
    auto parsed = parse_json(line, Duplicates::Allow);
    json value = parsed.ok() ? std::move(*parsed) : json(line);
    const char *kind = value.is_string() ? "String" : "JSON";
    json redacted = value;
    store::redact(redacted);
    std::string text = to_compact(redacted);
    store::append_log_line(log_, "[STDOUT] " + text);

    if (auto pid = sidecar_protocol::read_game_pid(value); pid && hooks_.on_game_pid) hooks_.on_game_pid(*pid);

    store::append_log_line(log_, std::string("[RUST] Emitting ") + kind + " to 'main': " + first_code_points(text, 50) +
                                     "...");
    if (auto s = sink_->emit("sidecar-message", value); !s.ok())
      store::append_log_line(log_, "[RUST] Emit to 'main' failed: " + s.error());
    if (auto exit = sidecar_protocol::read_game_exited(value)) game_exited(*exit);
  }

  void game_exited(const sidecar_protocol::GameExit &exit) {
    if (!hooks_.on_game_exited) return;
    auto code = exit.code, signal = exit.signal;
    auto crash = hooks_.on_game_exited(code, signal);
    if (!crash) return;
    auto shown = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("none"); };
    store::append_log_line(log_,
                           "[RUST] The game ended abnormally (code " + shown(code) + ", signal " + shown(signal) + ")");
    if (auto s = sink_->emit("game-crashed", json(*crash)); !s.ok())
      store::append_log_line(log_, "[RUST] Emit to 'main' failed: " + s.error());
  }

  void terminated(std::optional<int> code, std::optional<int> signal) {
    store::append_log_line(log_,
                           "[TERM] Exit Code: " + (code ? "Some(" + std::to_string(*code) + ")" : std::string("None")));
    // A missing value is sent as null, so both keys are present: an exit with code 3 and no signal
    // gives code 3 and signal null.
    json payload = {{"code", code ? json(*code) : json(nullptr)}, {"signal", signal ? json(*signal) : json(nullptr)}};
    (void)sink_->emit("sidecar-terminated", payload);
  }

  std::shared_ptr<platform::PipedChild> child_;
  std::shared_ptr<EventSink> sink_;
  ReaderHooks hooks_;
  std::filesystem::path log_;
  LineBuffer out_, err_;
};

} // namespace

Status start_sidecar_at(SidecarManager &manager, EmitEvent emit, const std::filesystem::path &exe, ReaderHooks hooks) {
  auto child = platform::spawn_piped(exe);
  if (!child.ok()) return err("Failed to spawn sidecar: " + child.error());
  manager.attach(*child);
  manager.sink()->bind(std::move(emit));
  (void)fs::create_dirs(store::active_log_path().parent_path());
  // The reader lives as long as the sidecar's output, or until the manager
  // shuts down; it shares only the child and the event sink, never the
  // manager's lock.
  auto reader = std::make_shared<Reader>(*child, manager.sink(), std::move(hooks));
  if (auto s = manager.start_reader(*child, [reader] { reader->run(); }); !s.ok())
    return err("Failed to start the sidecar reader: " + s.error());
  return {};
}

Status start_sidecar(SidecarManager &manager, EmitEvent emit, ReaderHooks hooks) {
  auto dir = platform::executable_dir();
  if (!dir) return err("Failed to create sidecar command: the launcher's own folder could not be resolved");
  return start_sidecar_at(manager, std::move(emit), *dir / platform::executable_file_name(kSidecarName),
                          std::move(hooks));
}

} // namespace molvarin::sidecar_link
