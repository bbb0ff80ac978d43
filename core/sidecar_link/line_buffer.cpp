#include "sidecar_link/line_buffer.hpp"

#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::sidecar_link {

std::string first_code_points(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; count++)
    i += text::decode_utf8(text, i).length;
  return std::string(text.substr(0, i));
}

std::vector<std::string> LineBuffer::push(std::string_view chunk) {
  std::vector<std::string> lines;
  split_.push(chunk, [&](std::string_view raw, bool cut) {
    std::string line(text::trim(fs::utf8_lossy(raw)));
    if (cut) line += cut_line_mark(kMaxLineBytes);
    if (!line.empty()) lines.push_back(std::move(line));
  });
  return lines;
}

} // namespace molvarin::sidecar_link
