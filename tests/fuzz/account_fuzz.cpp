// auth.json and the sidecar's token data: the stored record writes back to
// text that reads the same; the token data reader never throws.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "store/account.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  if (auto a = store::parse_auth_config(text); a.ok()) {
    auto again = store::parse_auth_config(store::serialize_auth_config(*a));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->access_token == a->access_token && again->player_name == a->player_name &&
               again->player_uuid == a->player_uuid);
  }
  if (auto r = store::parse_sidecar_auth_response(text); r.ok()) (void)r->access_token();
  return 0;
}
