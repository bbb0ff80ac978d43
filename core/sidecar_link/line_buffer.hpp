// Splits a byte stream into text lines: a partial last line waits for the
// next chunk; lines are decoded leniently and trimmed; blank lines vanish; a
// line longer than kMaxLineBytes keeps its start and is marked as cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/strings/line_splitter.hpp"

namespace molvarin::sidecar_link {

class LineBuffer {
public:
  // Adds a chunk and returns the complete, non-blank lines it finished.
  std::vector<std::string> push(std::string_view chunk);
  std::string_view pending() const { return split_.pending(); }

private:
  LineSplitter split_;
};

// The first n code points of UTF-8 text.
std::string first_code_points(std::string_view text, size_t n);

} // namespace molvarin::sidecar_link
