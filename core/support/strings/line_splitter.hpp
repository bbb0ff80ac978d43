// Splits a byte stream at line feeds, with a bound on each line: a longer line
// keeps its first bytes (up to the bound, at a UTF-8 character boundary) and is
// marked as cut, and the rest of it is dropped as it arrives, so what is held
// stays within the bound whatever the stream sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace molvarin {

// The longest line of game output, sidecar output or the launcher log.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// What a cut line ends with.
std::string cut_line_mark(std::size_t max);
// line, cut at most max bytes (at a character boundary) and marked when it was longer.
std::string bounded_line(std::string_view line, std::size_t max = kMaxLineBytes);

class LineSplitter {
public:
  explicit LineSplitter(std::size_t max_line = kMaxLineBytes) : max_(max_line) {}

  // each(std::string_view line, bool cut) for every line the bytes finish,
  // without its line feed. A cut line holds its first bytes only.
  template <class F> void push(std::string_view bytes, F &&each) {
    while (!bytes.empty()) {
      size_t nl = bytes.find('\n');
      std::string_view part = bytes.substr(0, nl);
      take(part);
      if (nl == std::string_view::npos) return;
      bytes.remove_prefix(nl + 1);
      finish(each);
    }
  }
  // The last line when the stream ended without a line feed.
  template <class F> void flush(F &&each) {
    if (!buf_.empty() || cut_) finish(each);
  }
  std::string_view pending() const { return buf_; } // the start of an unfinished line

private:
  void take(std::string_view part);
  template <class F> void finish(F &&each) {
    each(std::string_view(buf_), cut_);
    buf_.clear();
    cut_ = false;
  }

  std::size_t max_;
  std::string buf_;
  bool cut_ = false;
};

} // namespace molvarin
