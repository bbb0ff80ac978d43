#include "full_install.hpp"

#include <array>
#include <iostream>
#include <string_view>

#include "entry_names.hpp"
#include "file_ops.hpp"
#include "preserve.hpp"
#include "support/fs.hpp"
#include "support/http.hpp"
#include "support/zip.hpp"

namespace molvarin::modpack {

namespace {

constexpr std::array<std::string_view, 4> kFlattenExclusions = {"runtime", "modpack.zip", "forge-installer.jar",
                                                                "launcher_profiles.json"};

Status wipe(const stdfs::path &instance) {
  TRY_STATUS(files::make_dirs(instance));
  TRY_ASSIGN(auto entries, files::list_dir(instance));
  for (const auto &e : entries)
    TRY_STATUS(files::remove_all(e.path()));
  return {};
}

Result<EntryPath> entry_path(const zip::Entry &e) {
  return package_entry_path(decode_package_name(e.raw_name, e.utf8_flag(), e.unicode_path));
}

} // namespace

stdfs::path full_package_download_path(const stdfs::path &tmp_dir, const std::string &channel) {
  return tmp_dir / ("modpack-" + channel + ".zip");
}

Status validate_package(const stdfs::path &zip_path) {
  TRY_ASSIGN(auto archive, zip::Archive::open(zip_path));
  for (const auto &e : archive.entries()) {
    TRY_STATUS(entry_path(e));
    TRY_STATUS(archive.verify(e));
  }
  return {};
}

Status unpack_package(const stdfs::path &zip_path, const stdfs::path &instance) {
  TRY_ASSIGN(auto archive, zip::Archive::open(zip_path));
  for (const auto &e : archive.entries()) {
    TRY_ASSIGN(EntryPath rel, entry_path(e));
    stdfs::path target = instance / rel.path;
    if (rel.dir) {
      TRY_STATUS(files::make_dirs(target));
      continue;
    }
    TRY_STATUS(files::make_dirs(target.parent_path()));
    // A link entry is written as a plain file holding its target text: archives
    // never create symbolic links.
    TRY_STATUS(archive.extract_to(e, target));
  }
  return {};
}

Status flatten_instance(const stdfs::path &instance) {
  TRY_ASSIGN(auto entries, files::list_dir(instance));
  std::vector<stdfs::path> dirs;
  for (const auto &e : entries) {
    std::string name = e.path().filename().string();
    if (name == "mods") return {};
    bool excluded = false;
    for (auto x : kFlattenExclusions)
      excluded = excluded || name == x;
    if (excluded) continue;
    std::error_code ec;
    if (e.symlink_status(ec).type() == stdfs::file_type::directory) dirs.push_back(e.path());
  }
  if (dirs.size() != 1) return {};
  const stdfs::path &folder = dirs[0];
  std::cout << "Flattening directory: " << fs::path_text(folder) << std::endl;
  // Moved aside first so that an entry named like the folder itself can take its place.
  stdfs::path staged = instance / (".molvarin-flatten-" + folder.filename().string());
  if (files::present(staged)) TRY_STATUS(files::remove_all(staged));
  TRY_STATUS(files::move(folder, staged));
  TRY_ASSIGN(auto inner, files::list_dir(staged));
  for (const auto &e : inner) {
    stdfs::path dest = instance / e.path().filename();
    if (files::present(dest)) TRY_STATUS(files::remove_all(dest));
    TRY_STATUS(files::move(e.path(), dest));
  }
  return files::remove_all(staged);
}

Status install_full_package(const FullInstallRequest &req) {
  // 1-2. Download, streamed to disk (the status is not examined: an error page
  // fails the validation pass).
  stdfs::path download = full_package_download_path(req.tmp_dir, req.channel);
  http::Request get;
  get.url = req.modpack_url;
  auto resp = http::download(get, download);
  if (!resp.ok()) return err("Failed to download modpack for " + req.modpack_version + ": " + resp.error());
  TRY_STATUS(files::make_dirs(req.instance_dir));

  // 3. Nothing in the instance directory is touched before the whole package proved readable.
  if (Status v = validate_package(download); !v.ok()) return err("Invalid modpack archive: " + v.error());

  // 4. Preserve.
  TRY_ASSIGN(Preserved preserved, preserve_user_data(req.instance_dir));

  // 5-7. Wipe, unpack, flatten.
  Status work = wipe(req.instance_dir);
  if (work.ok()) work = unpack_package(download, req.instance_dir);
  if (work.ok()) work = flatten_instance(req.instance_dir);

  std::string folder = fs::path_text(preserved.folder);
  std::error_code ec;
  if (work.ok()) {
    // 8.
    if (Status r = restore_user_data(req.instance_dir, preserved); !r.ok())
      return err("Failed to restore preserved user data: " + r.error() + ". Backup retained at " + folder);
    stdfs::remove_all(preserved.folder, ec);
    stdfs::remove(download, ec);
    return {};
  }
  // 9.
  if (Status r = roll_back_user_data(req.instance_dir, preserved); !r.ok())
    return err("Failed to install modpack: " + work.error() + " / Failed to restore preserved user data: " + r.error() +
               ". Backup retained at " + folder);
  stdfs::remove_all(preserved.folder, ec);
  return err("Failed to install modpack: " + work.error());
}

} // namespace molvarin::modpack
