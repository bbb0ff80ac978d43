#include "secret_store.hpp"

#include "support/strings/text.hpp"

namespace molvarin::secrets {

SecretKey ms_refresh_token_key(const std::string &uuid) {
  std::string id;
  for (char c : text::ascii_lower(uuid))
    if (c != '-') id += c;
  return SecretKey{"com.molvarin.launcher.MicrosoftSignin", {{"application", "com.molvarin.launcher"}, {"uuid", id}}};
}

} // namespace molvarin::secrets
