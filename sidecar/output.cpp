#include "output.hpp"

#include "support/files/fs.hpp"
#include "support/protocol/sidecar_protocol.hpp"

namespace molvarin::sidecar_program {

// A failed write means the reader is gone; nothing is left to tell.
Output::Output() : writer_([](std::string_view line) { (void)fs::write_all(1, line); }) {}
Output::Output(Writer writer) : writer_(std::move(writer)) {}

void Output::send(const json &message) {
  std::string line = to_compact(message);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  writer_(line);
}

void Output::error(std::string_view text) { send(sidecar_protocol::error_message(text)); }

void Output::tell_player(std::string_view text) {
  static std::mutex mu;
  std::string line(text);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu);
  (void)fs::write_all(2, line);
}

} // namespace molvarin::sidecar_program
