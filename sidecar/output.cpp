#include "output.hpp"

#include <unistd.h>

#include <cerrno>

namespace molvarin::sidecar_program {

namespace {

void write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return; // the reader is gone; nothing left to tell
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

} // namespace

Output::Output() : writer_([](std::string_view line) { write_fd(1, line); }) {}
Output::Output(Writer writer) : writer_(std::move(writer)) {}

void Output::send(const json &message) {
  std::string line = to_compact(message);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  writer_(line);
}

void Output::error(std::string_view text) { send(json{{"type", "error"}, {"message", std::string(text)}}); }

void Output::tell_player(std::string_view text) {
  static std::mutex mu;
  std::string line(text);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu);
  write_fd(2, line);
}

} // namespace molvarin::sidecar_program
