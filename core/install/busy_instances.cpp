/*
 * Grants one holder at a time the right to change an instance folder. A claim first puts the
 * folder's key into a process-wide set, then tries the file lock that other processes see; if that
 * second step fails, the key is taken out again. The returned InstallClaim owns both and gives
 * them back when destroyed.
 */
#include "busy_instances.hpp"

#include <mutex>
#include <set>

#include "modpack/install_swap.hpp"
#include "store/datadir.hpp"
#include "store/log.hpp"
#include "support/crypto/hashing.hpp"
#include "support/files/fs.hpp"

namespace molvarin::install {

namespace {

std::mutex mu;
std::set<std::string> &busy() {
  static std::set<std::string> s;
  return s;
}

Error busy_error(const std::filesystem::path &instance) {
  return err("A modpack installation is in progress for " + fs::path_text(instance));
}

void release(const std::string &key) {
  std::lock_guard lock(mu);
  busy().erase(key);
}

} // namespace

std::string instance_key(const std::filesystem::path &instance) {
  std::error_code ec;
  // weakly_canonical resolves links of the part that exists, so two spellings
  // of one folder meet.
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(instance, ec), ec);
  if (ec) p = std::filesystem::absolute(instance, ec).lexically_normal();
  std::string s = fs::narrow_path(p.lexically_normal());
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

Result<std::filesystem::path> instance_lock_file(const std::filesystem::path &instance) {
  TRY_ASSIGN(std::filesystem::path config, store::config_dir());
  std::filesystem::path dir = config / "locks";
  TRY_STATUS(fs::create_dirs(dir));
  // The digest makes a file name of fixed length with no separators, whatever the path contains.
  return dir / (hashing::bytes_hex(instance_key(instance)).substr(0, 32) + ".lock");
}

InstallClaim::~InstallClaim() {
  // A moved-from claim has an empty key and owns nothing. The file lock goes first: with the key
  // freed earlier, another thread could claim the folder and still find the file locked.
  if (key_.empty()) return;
  lock_.reset();
  release(key_);
}

Result<InstallClaim> claim_for_install(const std::filesystem::path &instance) {
  std::string key = instance_key(instance);
  {
    std::lock_guard lock(mu);
    if (!busy().insert(key).second) return busy_error(instance);
  }
  auto file = instance_lock_file(instance);
  if (!file.ok()) {
    release(key);
    return file.take_error();
  }
  auto locked = fs::FileLock::try_lock(*file);
  // An error and an empty result both mean no lock, so the key must come out or the folder would
  // stay busy until the process ends.
  if (!locked.ok() || !*locked) {
    release(key);
    if (!locked.ok()) return locked.take_error();
    return busy_error(instance);
  }
  return InstallClaim(key, std::move(**locked));
}

Result<InstallClaim> claim_and_recover(const std::filesystem::path &instance) {
  TRY_ASSIGN(InstallClaim claim, claim_for_install(instance));
  TRY_ASSIGN(std::optional<std::string> line, modpack::recover_interrupted_install(instance));
  if (line) store::append_launcher_log(*line);
  return claim;
}

} // namespace molvarin::install
