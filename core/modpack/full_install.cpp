#include "full_install.hpp"

#include <array>
#include <iostream>
#include <string_view>

#include "file_ops.hpp"
#include "install_record.hpp"
#include "net/http_resume.hpp"
#include "partials.hpp"
#include "ranged_install.hpp"
#include "store/log.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"
#include "unpack.hpp"

namespace molvarin::modpack {

namespace {

constexpr std::array<std::string_view, 4> kFlattenExclusions = {"runtime", "modpack.zip", "forge-installer.jar",
                                                                "launcher_profiles.json"};

} // namespace

stdfs::path full_package_download_path(const stdfs::path &tmp_dir, const std::string &channel) {
  return tmp_dir / ("modpack-" + channel + ".zip");
}

Status flatten_instance(const stdfs::path &dir, const stdfs::path &shown_as) {
  TRY_ASSIGN(auto entries, files::list_dir(dir));
  std::vector<stdfs::path> dirs;
  for (const auto &e : entries) {
    std::string name = fs::narrow_path(e.path().filename());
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
  stdfs::path shown = shown_as.empty() ? folder : shown_as / folder.filename();
  std::cout << "Flattening directory: " << fs::path_text(shown) << std::endl;
  // Moved aside first so that an entry named like the folder itself can take its place.
  stdfs::path staged = dir / (".molvarin-flatten-" + fs::narrow_path(folder.filename()));
  if (files::present(staged)) TRY_STATUS(files::remove_all(staged));
  TRY_STATUS(files::move(folder, staged));
  TRY_ASSIGN(auto inner, files::list_dir(staged));
  for (const auto &e : inner) {
    stdfs::path dest = dir / e.path().filename();
    if (files::present(dest)) TRY_STATUS(files::remove_all(dest));
    TRY_STATUS(files::move(e.path(), dest));
  }
  return files::remove_all(staged);
}

namespace {

// archive_refused tells whether the package itself was refused while unpacking
// (a damaged archive, a refused name), before the instance was touched.
Status install_package(const stdfs::path &zip_path, const stdfs::path &instance, const InstallCallbacks &cb,
                       bool &archive_refused) {
  archive_refused = false;
  auto failed = [](const std::string &e) { return err("Failed to install modpack: " + e); };
  auto paths_or = swap_paths(instance);
  if (!paths_or.ok()) return failed(paths_or.error());
  const SwapPaths &p = *paths_or;
  // A swap a killed install committed must be finished before its staging name is reused.
  if (auto recovered = recover_interrupted_install(p.instance); !recovered.ok()) return failed(recovered.error());
  if (Status st = files::make_dirs(p.staging.parent_path()); !st.ok()) return failed(st.error());
  // Beside a folder that is the top of its own file system no rename could reach it.
  if (files::present(p.instance)) {
    auto same = fs::same_file_system(p.instance, p.staging.parent_path());
    if (!same.ok()) return failed(same.error());
    if (!*same)
      return failed(fs::path_text(p.instance) +
                    " is the top of a file system of its own; choose a folder inside it as the install folder");
  }
  if (Status st = files::remove_all(p.staging); !st.ok()) return failed(st.error());

  // Until the journal exists the instance is not touched: a failure only removes the staging folder.
  auto abandon = [&](Error e) {
    std::error_code ec;
    stdfs::remove_all(p.staging, ec);
    return e;
  };
  UnpackCallbacks ucb;
  ucb.entries = cb.unpack;
  if (cb.point) ucb.entry_written = [&] { cb.point(InstallPoint::Unpacking); };
  if (auto u = unpack_package(zip_path, p.staging, ucb)) {
    archive_refused = u->archive;
    return abandon(err((u->archive ? "Invalid modpack archive: " : "Failed to install modpack: ") + u->text));
  }
  if (Status st = flatten_instance(p.staging, p.instance); !st.ok()) return abandon(failed(st.error()));
  carry_runtime(p.instance, p.staging, cb.runtime);
  if (cb.point) cb.point(InstallPoint::Unpacked);
  if (Status st = commit_swap(p); !st.ok()) {
    std::error_code ec;
    stdfs::remove(p.journal, ec);
    return abandon(failed(st.error()));
  }
  if (cb.point) cb.point(InstallPoint::Committed);

  // From here on the new package goes in, even after a kill (the next start finishes the swap).
  auto out = finish_swap(p, cb.point);
  if (!out.ok()) return failed(out.error());
  if (out->backup)
    return err("Failed to restore preserved user data: " + out->move_error + ". Backup retained at " +
               fs::path_text(*out->backup));
  keep_install_record(zip_path, p.instance);
  std::error_code ec;
  stdfs::remove(zip_path, ec);
  return {};
}

} // namespace

Status install_downloaded_package(const stdfs::path &zip_path, const stdfs::path &instance,
                                  const InstallCallbacks &cb) {
  bool archive_refused;
  return install_package(zip_path, instance, cb, archive_refused);
}

Status install_full_package(const FullInstallRequest &req) {
  if (auto ranged = try_ranged_install(req)) return *ranged;
  // Streamed to disk; the status is not examined: an error page fails as a damaged package.
  stdfs::path download = full_package_download_path(req.tmp_dir, req.channel);
  bool resumed = false;
  auto fetch = [&]() -> Status {
    http::Request get;
    get.url = req.modpack_url;
    http::Progress progress;
    if (req.callbacks.download)
      progress = [&](uint64_t got, std::optional<uint64_t> total) { req.callbacks.download(got, total.value_or(0)); };
    http::ResumeOptions opt;
    opt.identity = req.modpack_version; // a new version never continues an old one's bytes
    opt.on_resume = [](uint64_t from) { store::append_launcher_log(resumed_log_line(from)); };
    auto got = http::download_resumable(get, download, progress, opt);
    if (!got.ok()) return err("Failed to download modpack for " + req.modpack_version + ": " + got.error());
    resumed = got->resumed;
    return {};
  };
  TRY_STATUS(fetch());
  bool archive_refused;
  Status st = install_package(download, req.instance_dir, req.callbacks, archive_refused);
  if (st.ok() || !resumed || !archive_refused) return st;
  TRY_STATUS(fetch_again_whole(download, "modpack", st.error(), fetch));
  return install_downloaded_package(download, req.instance_dir, req.callbacks);
}

} // namespace molvarin::modpack
