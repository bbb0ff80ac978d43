/*
 * Keeps one set of the instance folders being installed into, guarded by a mutex.
 * claim_for_install inserts a folder's key and returns an InstallClaim whose destructor erases it,
 * while check_not_installing only looks the key up. Keys come from instance_key and are computed
 * before the lock is taken, so file system access does not hold up other callers.
 */
#include "busy_instances.hpp"

#include <mutex>
#include <set>

#include "support/fs.hpp"

namespace molvarin::game {

namespace {

std::mutex mu;
std::set<std::string> &busy() {
  static std::set<std::string> s;
  return s;
}

Error busy_error(const std::filesystem::path &instance) {
  return err("A modpack installation is already running for " + fs::path_text(instance));
}

} // namespace

std::string instance_key(const std::filesystem::path &instance) {
  std::error_code ec;
  // weakly_canonical resolves links of the part that exists, so two spellings
  // of one folder meet.
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(instance, ec), ec);
  if (ec) p = std::filesystem::absolute(instance, ec).lexically_normal();
  std::string s = p.lexically_normal().string();
  // "/games/a/" becomes "/games/a"; the size test keeps the root "/" from becoming empty.
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

InstallClaim::~InstallClaim() {
  // A moved-from claim has an empty key and must not release the folder its new holder still owns.
  if (key_.empty()) return;
  std::lock_guard lock(mu);
  busy().erase(key_);
}

Result<InstallClaim> claim_for_install(const std::filesystem::path &instance) {
  std::string key = instance_key(instance);
  std::lock_guard lock(mu);
  if (!busy().insert(key).second) return busy_error(instance);
  return InstallClaim(key);
}

Status check_not_installing(const std::filesystem::path &instance) {
  std::string key = instance_key(instance);
  std::lock_guard lock(mu);
  if (busy().count(key)) return busy_error(instance);
  return {};
}

} // namespace molvarin::game
