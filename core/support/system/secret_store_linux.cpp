#include <mutex>

#include "secret_service_module.hpp"
#include "shared_module.hpp"
#include "system.hpp"

namespace molvarin::secrets {

namespace {

// Loaded once; a module that is missing stays missing for the run.
const Result<const SecretServiceCalls *> &calls() {
  static const Result<const SecretServiceCalls *> loaded = []() -> Result<const SecretServiceCalls *> {
    auto dir = platform::executable_dir();
    if (!dir) return err("cannot load the Secret Service module: the program's own folder is unknown");
    auto entry = platform::load_module_symbol(*dir / kSecretServiceModuleFile, kSecretServiceEntrySymbol);
    if (!entry.ok()) return err("cannot load the Secret Service module: " + entry.error());
    const SecretServiceCalls *table = reinterpret_cast<MolvarinSecretServiceEntry>(*entry)();
    if (!table) return err("cannot load the Secret Service module: it offers no calls");
    return table;
  }();
  return loaded;
}

} // namespace

std::string store_name() { return "Secret Service"; }
bool store_can_be_locked() { return true; }

Status store(const SecretKey &key, const std::string &label, const std::string &secret,
             std::chrono::milliseconds wait) {
  const auto &c = calls();
  if (!c.ok()) return err(c.error());
  return (*c)->store(key, label, secret, wait);
}

Result<std::optional<std::string>> lookup(const SecretKey &key, std::chrono::milliseconds wait) {
  const auto &c = calls();
  if (!c.ok()) return err(c.error());
  return (*c)->lookup(key, wait);
}

Status erase(const SecretKey &key, std::chrono::milliseconds wait) {
  const auto &c = calls();
  if (!c.ok()) return err(c.error());
  return (*c)->erase(key, wait);
}

} // namespace molvarin::secrets
