#include "datadir.hpp"

#include "support/files/fs.hpp"
#include "support/system/system.hpp"

namespace molvarin::store {

stdfs::path log_base() {
  if (auto appdata = platform::env_utf8("APPDATA")) return fs::path_from_utf8(*appdata) / kDataFolder;
  if (auto roaming = platform::known_roaming_dir()) return *roaming / kDataFolder;
  return stdfs::path(".") / kDataFolder;
}

stdfs::path active_log_path() { return log_base() / "logs" / "launcher.log"; }
stdfs::path archive_dir() { return log_base() / "logs" / "archive"; }

Result<stdfs::path> config_dir() {
  // A Linux desktop sets no APPDATA: there the same roaming folder as the logs'.
  std::optional<stdfs::path> base;
  if (auto appdata = platform::env_utf8("APPDATA"))
    base = fs::path_from_utf8(*appdata);
  else
    base = platform::config_dir_without_appdata();
  if (!base) return err("APPDATA not found");
  stdfs::path dir = *base / kDataFolder;
  auto made = fs::create_dirs(dir);
  if (!made.ok()) return err("Failed to create config directory: " + made.error());
  return dir;
}

Status move_file(const stdfs::path &source, const stdfs::path &target) {
  std::error_code rename_ec;
  stdfs::rename(source, target, rename_ec);
  if (!rename_ec) return {};
  std::error_code copy_ec = fs::copy_file_replacing(source, target);
  if (copy_ec)
    return err("Failed to move file. rename: " + fs::os_error_text(rename_ec) +
               ", copy: " + fs::os_error_text(copy_ec));
  std::error_code rm_ec;
  stdfs::remove(source, rm_ec);
  if (rm_ec) return err("Failed to delete source file after copy: " + fs::os_error_text(rm_ec));
  return {};
}

} // namespace molvarin::store
