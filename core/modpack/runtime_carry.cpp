/*
 * Brings a working runtime folder into the staging folder by hard links or, if that fails, by a
 * full copy.
 */
#include "runtime_carry.hpp"

#include "store/log.hpp"
#include "support/files/fs.hpp"

namespace molvarin::modpack {

void carry_runtime(const stdfs::path &instance, const stdfs::path &staging, const RuntimeCarry &carry) {
  if (carry.folder.empty() || !carry.usable) return;
  stdfs::path from = instance / carry.folder, to = staging / carry.folder;
  std::error_code ec;
  // symlink_status also counts a dangling link at the target as present.
  if (!stdfs::is_directory(from, ec) || stdfs::exists(stdfs::symlink_status(to, ec))) return;
  if (!carry.usable(from)) return;
  stdfs::copy(
      from, to,
      stdfs::copy_options::recursive | stdfs::copy_options::create_hard_links | stdfs::copy_options::copy_symlinks, ec);
  if (ec) {
    // The half-linked tree must go first, as the plain copy fails on files that already exist.
    stdfs::remove_all(to, ec);
    ec.clear();
    stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
  }
  if (ec) {
    // A separate code keeps the copy's error in ec for the log.
    std::error_code ignored;
    stdfs::remove_all(to, ignored);
    store::append_launcher_log("Could not keep " + carry.folder + " for the new package: " + fs::os_error_text(ec));
    return;
  }
  store::append_launcher_log("Kept " + carry.folder + " for the new package");
}

} // namespace molvarin::modpack
