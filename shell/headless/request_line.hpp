// The `--headless` protocol's input: one JSON request a line on standard input,
// each line bounded, each request read without trusting its shape.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "app/registry.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::headless {

// Calls each(line, too_long) for every line of in until it ends. A line over
// max bytes is never held whole: each gets its start and too_long set.
void read_request_lines(std::istream &in, const std::function<void(std::string_view line, bool too_long)> &each,
                        std::size_t max = app::kMaxRequestBytes);

struct Request {
  json id; // echoed in the answer; null when the line has none
  std::string cmd;
  json args;
};

// What one line asks for: nothing (a blank line), a request, or the error to
// answer (with the id when the line had one).
struct ReadLine {
  bool blank = false;
  Request request;
  std::optional<std::string> error;
};
ReadLine read_request_line(std::string_view line, bool too_long);

// The answer line's JSON.
ordered_json answer_line(const json &id, const Result<app::Value> &result);

} // namespace molvarin::headless
