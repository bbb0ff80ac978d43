// Splits a byte stream into text lines: a partial last line waits for the
// next chunk; lines are decoded leniently and trimmed; blank lines vanish.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace molvarin::sidecar_link {

class LineBuffer {
public:
  // Adds a chunk and returns the complete, non-blank lines it finished.
  std::vector<std::string> push(std::string_view chunk);
  const std::string &pending() const { return buf_; }

private:
  std::string buf_;
};

// The first n code points of UTF-8 text.
std::string first_code_points(std::string_view text, size_t n);

} // namespace molvarin::sidecar_link
