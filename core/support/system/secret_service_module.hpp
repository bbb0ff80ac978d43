// The Secret Service calls live in a module of their own, molvarin-secrets.so
// beside the executables, loaded on the first call: libsecret and GLib would
// otherwise add about 4 MiB to every start of the launcher and the sidecar.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "secret_store.hpp"

namespace molvarin::secrets {

inline constexpr const char *kSecretServiceModuleFile = "molvarin-secrets.so";
inline constexpr const char *kSecretServiceEntrySymbol = "molvarin_secret_service_v1";

// Built by the same compiler in the same build as its callers.
struct SecretServiceCalls {
  Status (*store)(const SecretKey &key, const std::string &label, const std::string &secret,
                  std::chrono::milliseconds wait);
  Result<std::optional<std::string>> (*lookup)(const SecretKey &key, std::chrono::milliseconds wait);
  Status (*erase)(const SecretKey &key, std::chrono::milliseconds wait);
};

} // namespace molvarin::secrets

extern "C" {
typedef const molvarin::secrets::SecretServiceCalls *(*MolvarinSecretServiceEntry)();
}
