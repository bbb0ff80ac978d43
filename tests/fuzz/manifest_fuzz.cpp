// Channel manifests: what is read writes back (as the manifest cache does) to
// JSON that reads as the same manifest.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "modpack/manifest.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto m = modpack::parse_manifest(text);
  if (!m.ok()) return 0;
  (void)modpack::normalize_loader(m->loader);
  auto cached = parse_json(to_pretty(modpack::manifest_to_json(*m)));
  FUZZ_CHECK(cached.ok());
  auto again = modpack::manifest_from_json(*cached);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *m);
  return 0;
}
