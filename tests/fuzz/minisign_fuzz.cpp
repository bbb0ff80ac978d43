// minisign key lines and signature files. The input is a key line, a newline,
// then the four lines of a signature file and optionally a line of signed data
// after a form feed.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "support/crypto/minisign.hpp"
#include "support/strings/base64.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  size_t nl = text.find('\n');
  std::string_view key_line = text.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  std::string_view signed_data = "molvarin fuzz payload\n";
  if (size_t ff = rest.find('\f'); ff != std::string_view::npos) {
    signed_data = rest.substr(ff + 1);
    rest = rest.substr(0, ff);
  }

  if (auto decoded = base64::decode(key_line); decoded.ok()) {
    auto back = base64::decode(base64::encode(*decoded));
    FUZZ_CHECK(back.ok() && *back == *decoded);
  }
  auto key = minisign::parse_public_key(key_line);
  auto sig = minisign::parse_signature(rest);
  if (key.ok() && sig.ok()) (void)minisign::verify(*key, *sig, signed_data);
  return 0;
}
