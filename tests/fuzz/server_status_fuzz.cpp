// The Server List Ping reply as the probe reads it: a VarInt length, then a
// body of that length with the packet id, the text length and the JSON text.
// Also the address split on the same bytes.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "online/server_status.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  size_t pos = 0;
  auto length = online::decode_varint(bytes, pos);
  if (length.ok()) {
    FUZZ_CHECK(pos >= 1 && pos <= 5 && pos <= bytes.size());
    // A minimal VarInt within 32 bits writes back to the same bytes.
    bool fits = pos < 5 || (static_cast<unsigned char>(bytes[4]) & 0x7F) <= 0x07;
    if (*length >= 0 && (pos == 1 || bytes[pos - 1] != 0) && fits)
      FUZZ_CHECK(online::encode_varint(static_cast<uint32_t>(*length)) == bytes.substr(0, pos));
    if (*length >= 1 && *length <= online::kMaxPacketLength && static_cast<size_t>(*length) <= bytes.size() - pos)
      (void)online::status_body_acceptable(bytes.substr(pos, static_cast<size_t>(*length)));
  }
  (void)online::status_body_acceptable(bytes);

  auto a = online::split_probe_address(bytes);
  if (a.port)
    FUZZ_CHECK(!a.host.empty() && a.host.find(':') == std::string::npos);
  else
    FUZZ_CHECK(a.host == bytes);
  return 0;
}
