#include "full_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <string_view>
#include <unordered_set>

#include "entry_names.hpp"
#include "file_ops.hpp"
#include "support/file_lock.hpp"
#include "support/fs.hpp"
#include "support/http.hpp"
#include "support/zip.hpp"

namespace molvarin::modpack {

namespace {

constexpr std::array<std::string_view, 4> kFlattenExclusions = {"runtime", "modpack.zip", "forge-installer.jar",
                                                                "launcher_profiles.json"};

// A failure of the unpack: the package's fault, or the target's.
struct UnpackError {
  bool archive; // damaged package or refused name: "Invalid modpack archive"
  std::string text;
};

Result<EntryPath> entry_path(const zip::Entry &e) {
  return package_entry_path(decode_package_name(e.raw_name, e.utf8_flag(), e.unicode_path));
}

// Streams one entry into a new file; write_failed tells a target error from a package error.
Status write_entry(zip::Archive &archive, const zip::Entry &e, const stdfs::path &target, bool &write_failed) {
  write_failed = true;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return err(fs::os_error_text(errno));
  write_failed = false;
  Status st = archive.read_to(e, [&](std::string_view block) -> Status {
    while (!block.empty()) {
      ssize_t n = ::write(fd, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_failed = true;
        return err(fs::os_error_text(errno));
      }
      block.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  });
  // A link entry is a plain file holding its target text; only executable bits are kept.
  if (auto m = e.unix_mode(); st.ok() && m && (*m & 0111)) {
    struct stat cur {};
    if (::fstat(fd, &cur) != 0 || ::fchmod(fd, (cur.st_mode & 0777) | (*m & 0111)) != 0) {
      write_failed = true;
      st = err(fs::os_error_text(errno));
    }
  }
  if (::close(fd) != 0 && st.ok()) {
    write_failed = true;
    st = err(fs::os_error_text(errno));
  }
  return st;
}

// Space the entries take on disk, each file rounded up to whole 4 KiB blocks.
uint64_t space_needed(const std::vector<zip::Entry> &entries) {
  uint64_t total = 0;
  for (const auto &e : entries) {
    uint64_t blocks = e.size / 4096 + 1;
    uint64_t bytes = blocks > UINT64_MAX / 4096 ? UINT64_MAX : blocks * 4096;
    total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
  }
  return total;
}

std::string mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// One pass: every entry's name rule and CRC-32 are checked while it is written below dest.
std::optional<UnpackError> unpack_into(const stdfs::path &zip_path, const stdfs::path &dest,
                                       const InstallCallbacks &cb) {
  auto archive = zip::Archive::open(zip_path);
  if (!archive.ok()) return UnpackError{true, archive.error()};
  const auto &entries = archive->entries();
  for (const auto &e : entries) {
    auto rel = entry_path(e);
    if (!rel.ok()) return UnpackError{true, rel.error()};
  }
  auto free = fs::free_space(dest.parent_path());
  if (!free.ok()) return UnpackError{false, free.error()};
  if (uint64_t need = space_needed(entries); need > *free)
    return UnpackError{false, "Not enough free disk space: the package needs " + mib(need) + ", " +
                                  fs::path_text(dest.parent_path()) + " has " + mib(*free) + " free"};
  if (Status st = files::make_dirs(dest); !st.ok()) return UnpackError{false, st.error()};

  std::unordered_set<std::string> made; // folders known to exist
  auto ensure_dir = [&](const std::string &rel) -> Status {
    if (rel.empty() || made.count(rel)) return {};
    TRY_STATUS(files::make_dirs(dest / rel));
    made.insert(rel);
    return {};
  };
  uint64_t done = 0, total = entries.size();
  for (const auto &e : entries) {
    EntryPath rel = entry_path(e).value();
    if (rel.dir) {
      if (Status st = ensure_dir(rel.path); !st.ok()) return UnpackError{false, st.error()};
    } else {
      size_t slash = rel.path.rfind('/');
      if (Status st = ensure_dir(slash == std::string::npos ? "" : rel.path.substr(0, slash)); !st.ok())
        return UnpackError{false, st.error()};
      bool write_failed = false;
      if (Status st = write_entry(*archive, e, dest / rel.path, write_failed); !st.ok())
        return UnpackError{!write_failed, st.error()};
    }
    if (cb.unpack) cb.unpack(++done, total);
    if (cb.point) cb.point(InstallPoint::Unpacking);
  }
  return std::nullopt;
}

} // namespace

stdfs::path full_package_download_path(const stdfs::path &tmp_dir, const std::string &channel) {
  return tmp_dir / ("modpack-" + channel + ".zip");
}

Status flatten_instance(const stdfs::path &dir, const stdfs::path &shown_as) {
  TRY_ASSIGN(auto entries, files::list_dir(dir));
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
  stdfs::path shown = shown_as.empty() ? folder : shown_as / folder.filename();
  std::cout << "Flattening directory: " << fs::path_text(shown) << std::endl;
  // Moved aside first so that an entry named like the folder itself can take its place.
  stdfs::path staged = dir / (".molvarin-flatten-" + folder.filename().string());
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

Status install_downloaded_package(const stdfs::path &zip_path, const stdfs::path &instance,
                                  const InstallCallbacks &cb) {
  auto failed = [](const std::string &e) { return err("Failed to install modpack: " + e); };
  auto paths_or = swap_paths(instance);
  if (!paths_or.ok()) return failed(paths_or.error());
  const SwapPaths &p = *paths_or;
  // A swap a killed install committed must be finished before its staging name is reused.
  if (auto recovered = recover_interrupted_install(instance); !recovered.ok()) return failed(recovered.error());
  if (Status st = files::make_dirs(p.staging.parent_path()); !st.ok()) return failed(st.error());
  if (Status st = files::remove_all(p.staging); !st.ok()) return failed(st.error());

  // Until the journal exists the instance is not touched: a failure only removes the staging folder.
  auto abandon = [&](Error e) {
    std::error_code ec;
    stdfs::remove_all(p.staging, ec);
    return e;
  };
  if (auto u = unpack_into(zip_path, p.staging, cb))
    return abandon(err((u->archive ? "Invalid modpack archive: " : "Failed to install modpack: ") + u->text));
  if (Status st = flatten_instance(p.staging, p.instance); !st.ok()) return abandon(failed(st.error()));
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
  std::error_code ec;
  stdfs::remove(zip_path, ec);
  return {};
}

Status install_full_package(const FullInstallRequest &req) {
  // Streamed to disk; the status is not examined: an error page fails as a damaged package.
  stdfs::path download = full_package_download_path(req.tmp_dir, req.channel);
  http::Request get;
  get.url = req.modpack_url;
  http::Progress progress;
  if (req.callbacks.download)
    progress = [&](uint64_t got, std::optional<uint64_t> total) { req.callbacks.download(got, total.value_or(0)); };
  auto resp = http::download(get, download, progress);
  if (!resp.ok()) return err("Failed to download modpack for " + req.modpack_version + ": " + resp.error());
  return install_downloaded_package(download, req.instance_dir, req.callbacks);
}

} // namespace molvarin::modpack
