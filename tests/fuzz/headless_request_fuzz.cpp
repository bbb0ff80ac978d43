// The `--headless` request reader: whatever arrives on standard input, every
// line is bounded, every request is read or refused with a text, and every
// answer line can be written.
#include <cstdint>
#include <sstream>
#include <string>

#include "check.hpp"
#include "shell/headless/request_line.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  const std::size_t max = 64; // a small bound, so short inputs reach it
  std::size_t lines = 0;
  headless::read_request_lines(
      in,
      [&](std::string_view text, bool too_long) {
        lines++;
        FUZZ_CHECK(text.size() <= max);
        headless::ReadLine line = headless::read_request_line(text, too_long);
        FUZZ_CHECK(!(line.blank && line.error));
        if (line.blank) return;
        Result<app::Value> answer =
            line.error ? Result<app::Value>(err(*line.error)) : Result<app::Value>(to_ordered(line.request.args));
        std::string out = to_compact(headless::answer_line(line.request.id, answer));
        auto back = parse_json(out);
        FUZZ_CHECK(back.ok() && back->is_object());
        FUZZ_CHECK(to_compact((*back)["id"]) == to_compact(line.request.id));
      },
      max);
  FUZZ_CHECK(lines <= size + 1);
  return 0;
}
