#include "headless_host.hpp"

#include <iostream>
#include <string>

#include "app/setup.hpp"
#include "request_line.hpp"
#include "support/system/system.hpp"

namespace molvarin::headless {

namespace {
// Standard output carries only the JSON of these hosts: the protocol gets its own
// copy of the stream, and anything else printed to standard output (the diagnostic
// lines of installs) goes to standard error.
std::FILE *claim_stdout_for_protocol() {
  // Text still buffered in std::cout has to leave before the stream underneath is claimed.
  std::cout.flush();
  return platform::claim_stdout();
}
} // namespace

void HeadlessHost::write_line(const ordered_json &line) {
  // The text, newline included, is built before locking, so the lock covers only the write. The
  // flush matters because a reader on a pipe would otherwise wait for the buffer to fill.
  std::string text = to_compact(line) + "\n";
  std::lock_guard<std::mutex> lock(mu_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

Status HeadlessHost::emit(const std::string &event, const json &payload) {
  write_line(ordered_json{{"event", event}, {"payload", payload}});
  return {};
}

Status HeadlessHost::open_window(const WindowRequest &r) {
  {
    // The lock ends with this block: write_line takes the same mutex, which is not recursive, so
    // calling it while still holding the lock would deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    windows_.insert(r.label);
  }
  json line = {{"host", "open_window"}, {"label", r.label},   {"url", r.url},     {"title", r.title},
               {"width", r.width},      {"height", r.height}, {"parent", nullptr}};
  // The key is present either way; a window without a parent carries null.
  if (r.parent) line["parent"] = *r.parent;
  write_line(line);
  return {};
}

Status HeadlessHost::close_window(const std::string &label) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Erasing an unknown label does nothing, and the line is written all the same.
    windows_.erase(label);
  }
  write_line(json{{"host", "close_window"}, {"label", label}});
  return {};
}

bool HeadlessHost::is_window_open(const std::string &label) {
  std::lock_guard<std::mutex> lock(mu_);
  return windows_.count(label) > 0;
}

// No one to ask: the same answer as a cancelled dialog.
std::optional<std::string> HeadlessHost::pick_folder() { return std::nullopt; }

void HeadlessHost::exit_app(int code) {
  write_line(json{{"host", "exit"}, {"code", code}});
  // _exit skips the usual flushing of stdio buffers, so all open output streams are flushed here
  // first.
  std::fflush(nullptr);
  ::_exit(code);
}

// Exit codes: 2 for wrong usage or unreadable arguments, 1 when the command fails, 0 when it
// succeeds.
int run_invoke(int argc, char **argv) {
  if (argc < 3) {
    std::cerr << "usage: molvarin-launcher invoke <command> [<args-json>]\n";
    return 2;
  }
  json args = json::object();
  if (argc >= 4) {
    auto parsed = parse_json(argv[3], Duplicates::Allow);
    if (!parsed.ok()) {
      std::cerr << "invalid arguments JSON: " << parsed.error() << "\n";
      return 2;
    }
    args = std::move(*parsed);
  }
  std::FILE *out = claim_stdout_for_protocol();
  HeadlessHost host(out);
  app::Registry registry(app::make_context(host));
  app::add_all_commands(registry);
  auto result = registry.call(argv[2], std::move(args));
  if (!result.ok()) {
    std::cerr << result.error() << std::flush;
    return 1;
  }
  std::string text = to_compact(*result) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  // The answer is out; what is left to clean up is done before the process ends.
  if (auto &later = registry.context().later) later->finish();
  return 0;
}

int run_headless() {
  HeadlessHost host(claim_stdout_for_protocol());
  app::Registry registry(app::make_context(host));
  app::add_all_commands(registry);
  app::run_setup(registry.context());

  read_request_lines(std::cin, [&](std::string_view text, bool too_long) {
    ReadLine line = read_request_line(text, too_long);
    if (line.blank) return;
    const Request &req = line.request;
    if (line.error) {
      host.write_line(answer_line(req.id, err(*line.error)));
      return;
    }
    bool known = registry.dispatch(req.cmd, req.args,
                                   [&host, id = req.id](Result<app::Value> r) { host.write_line(answer_line(id, r)); });
    if (!known) host.write_line(answer_line(req.id, err(app::unknown_command_text(req.cmd))));
  });
  registry.wait_idle();
  app::shutdown(registry.context());
  return 0;
}

} // namespace molvarin::headless
