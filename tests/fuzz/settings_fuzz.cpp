// settings.json: whatever is read writes back to text that reads the same.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "store/settings.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto c = store::parse_launcher_config(text);
  if (!c.ok()) return 0;
  std::string once = store::serialize_launcher_config(*c);
  auto again = store::parse_launcher_config(once);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(store::serialize_launcher_config(*again) == once);
  return 0;
}
