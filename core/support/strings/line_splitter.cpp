#include "support/strings/line_splitter.hpp"

namespace molvarin {

namespace {
// The longest prefix of text within max bytes that does not end inside a
// UTF-8 sequence.
size_t boundary_at_most(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    n--;
  return n;
}
} // namespace

std::string cut_line_mark(std::size_t max) { return " [line cut at " + std::to_string(max) + " bytes]"; }

std::string bounded_line(std::string_view line, std::size_t max) {
  if (line.size() <= max) return std::string(line);
  return std::string(line.substr(0, boundary_at_most(line, max))) + cut_line_mark(max);
}

void LineSplitter::take(std::string_view part) {
  if (cut_) return;
  if (buf_.size() + part.size() <= max_) {
    buf_.append(part);
    return;
  }
  buf_.append(part.substr(0, max_ - buf_.size() + 1)); // one byte past the bound shows where a character ends
  buf_.resize(boundary_at_most(buf_, max_));
  cut_ = true;
}

} // namespace molvarin
