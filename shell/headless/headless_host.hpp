// The host without a window: events and window requests become JSON lines on
// standard output, requests arrive as JSON lines on standard input.
#pragma once

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "app/registry.hpp"

namespace molvarin::headless {

class HeadlessHost : public Host {
public:
  explicit HeadlessHost(std::FILE *out) : out_(out) {}

  Status emit(const std::string &event, const json &payload) override;
  Status open_window(const WindowRequest &request) override;
  Status close_window(const std::string &label) override;
  bool is_window_open(const std::string &label) override;
  std::optional<std::string> pick_folder() override;
  void exit_app(int code) override;

  // Writes one whole line; lines from several threads never mix.
  void write_line(const ordered_json &line);

private:
  std::FILE *out_;
  std::mutex mu_;
  std::set<std::string> windows_;
};

// `invoke <command> [<args-json>]`: one command, no setup step.
int run_invoke(int argc, char **argv);
// `--headless`: setup step, then requests on stdin until it ends.
int run_headless();

} // namespace molvarin::headless
