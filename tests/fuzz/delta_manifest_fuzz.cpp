// delta_manifest.json of a delta package.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "modpack/delta.hpp"

using namespace molvarin;

// Feeds arbitrary bytes to the delta manifest parser, which may accept or refuse them, but must
// start each refusal with the same prefix.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto m = modpack::parse_delta_manifest(text);
  if (!m.ok()) { FUZZ_CHECK(m.error().rfind("Invalid delta_manifest.json: ", 0) == 0); }
  return 0;
}
