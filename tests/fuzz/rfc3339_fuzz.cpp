// RFC 3339 date-times: whatever is read is written back to text that reads as
// the same instant and offset.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "support/time/rfc3339.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto t = rfc3339::parse(text);
  if (!t.ok()) return 0;
  FUZZ_CHECK(t->instant.nanos < 2000000000u);
  std::string written = rfc3339::format(t->instant, t->offset_secs);
  auto again = rfc3339::parse(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->instant == t->instant && again->offset_secs == t->offset_secs);
  return 0;
}
