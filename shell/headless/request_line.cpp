/*
 * Turns an input stream into bounded lines, a line into a checked request, and a result back into
 * one JSON answer. The reader hands raw chunks to a LineSplitter, which gets the callback with
 * them; the parser stops at the first problem and fills one ReadLine, so a caller looks at blank
 * and error before it uses the request.
 */
#include "request_line.hpp"

#include <vector>

#include "support/strings/line_splitter.hpp"

namespace molvarin::headless {

void read_request_lines(std::istream &in, const std::function<void(std::string_view, bool)> &each, std::size_t max) {
  LineSplitter split(max);
  std::vector<char> part(64 * 1024);
  for (;;) {
    in.getline(part.data(), static_cast<std::streamsize>(part.size()));
    auto count = static_cast<std::size_t>(in.gcount());
    if (in.eof()) { // the input ended, after a last line without a line feed or none
      split.push(std::string_view(part.data(), count), each);
      split.flush(each);
      return;
    }
    if (!in.fail()) { // a line feed ended the line; it is counted, not stored
      split.push(std::string_view(part.data(), count - 1), each);
      split.push("\n", each);
    } else if (!in.bad() && count == part.size() - 1) { // a full part: the line goes on
      // Filling the buffer sets failbit, and a getline on a failed stream reads nothing, so the
      // rest of the line would be lost. A buffer of 65536 bytes takes 65535 characters and the
      // final null.
      in.clear();
      split.push(std::string_view(part.data(), count), each);
    } else {
      return;
    }
  }
}

ReadLine read_request_line(std::string_view line, bool too_long) {
  ReadLine out;
  if (too_long) {
    out.error = "invalid request: longer than " + std::to_string(app::kMaxRequestBytes) + " bytes";
    return out;
  }
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
    out.blank = true;
    return out;
  }
  auto request = parse_json(line, Duplicates::Allow);
  if (!request.ok() || !request->is_object()) {
    out.error = "invalid request: " + (request.ok() ? std::string("not an object") : request.error());
    return out;
  }
  Request &r = out.request;
  // Taken before cmd is checked, so that an error about cmd can still carry the id.
  r.id = request->value("id", json(nullptr));
  auto cmd = request->find("cmd");
  if (cmd == request->end() || !cmd->is_string()) {
    out.error = "invalid request: missing cmd";
    return out;
  }
  r.cmd = cmd->get<std::string>();
  r.args = request->value("args", json::object());
  return out;
}

ordered_json answer_line(const json &id, const Result<app::Value> &result) {
  ordered_json line{{"id", to_ordered(id)}, {"ok", result.ok()}};
  if (result.ok())
    line["value"] = *result;
  else
    line["error"] = result.error();
  return line;
}

} // namespace molvarin::headless
