#include "support/strings/log_text.hpp"

#include "support/files/fs.hpp"
#include "support/strings/encoding.hpp"

namespace molvarin {

std::string log_text_to_utf8(std::string_view bytes) {
  if (fs::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    size_t n = nl == std::string_view::npos ? bytes.size() : nl + 1;
    std::string_view line = bytes.substr(0, n);
    bytes.remove_prefix(n);
    if (fs::is_valid_utf8(line)) {
      out.append(line);
    } else if (auto sjis = encoding::to_utf8(line, encoding::Charset::Cp932); sjis.ok()) {
      out.append(*sjis);
    } else {
      out.append(fs::utf8_lossy(line));
    }
  }
  return out;
}

} // namespace molvarin
