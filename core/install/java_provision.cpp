#include <iostream>

#include "java.hpp"
#include "modpack/entry_names.hpp"
#include "modpack/partials.hpp"
#include "net/http_resume.hpp"
#include "store/log.hpp"
#include "support/archive/runtime_archive.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/files/fs.hpp"

namespace molvarin::install {

namespace {

// The full package's name rule; the runtime's names are taken as UTF-8 when they are valid UTF-8.
Result<archive::EntryTarget> runtime_entry_rule(std::string_view raw) {
  std::string decoded = modpack::decode_package_name(raw, fs::is_valid_utf8(raw));
  TRY_ASSIGN(modpack::EntryPath p, modpack::package_entry_path(decoded));
  return archive::EntryTarget{p.path, p.dir};
}

// Downloads the runtime archive, continuing a partial one of the same
// address; true when some of its bytes came from an earlier reply.
Result<bool> fetch_archive(const stdfs::path &archive_path, uint32_t n) {
  http::Request req;
  req.url = adoptium_jre_url(n);
  req.on_head = [](const http::Response &head) { return head.success(); };
  http::ResumeOptions opt;
  opt.identity = "jre-" + std::to_string(n);
  opt.on_resume = [](uint64_t from) { store::append_launcher_log(modpack::resumed_log_line(from)); };
  auto got = http::download_resumable(req, archive_path, {}, opt);
  if (!got.ok()) return got.take_error();
  if (!got->response.success()) {
    http::discard_partial(archive_path);
    return err("Failed to download JRE: " + got->response.status_text());
  }
  return got->resumed;
}

} // namespace

Result<stdfs::path> provision_java_runtime(const stdfs::path &base, uint32_t n) {
  stdfs::path folder = base / ("runtime-java" + std::to_string(n));
  if (auto found = find_java_exe(folder)) return *found;

  std::cout << "Downloading JRE " << n << "...\n" << std::flush;
  // Streamed to its file as it arrives; a refused reply leaves nothing behind,
  // a dropped one leaves its bytes for the next try.
  bool had_base = fs::exists(base);
  TRY_STATUS(fs::create_dirs(base));
  // tar.gz or zip, as this platform's runtimes come.
  stdfs::path archive_path = base / archive::runtime_archive_name();
  http::discard_expired_partial(archive_path, std::chrono::system_clock::now());
  auto fetched = fetch_archive(archive_path, n);
  if (!fetched.ok()) {
    std::error_code ec;
    if (!had_base && !http::has_partial(archive_path)) stdfs::remove(base, ec);
    return fetched.take_error();
  }
  // Unpacking alone misses some damage (tar.gz: the gzip checksum); a resumed
  // archive that fails the check is fetched once more from the start.
  Status intact = archive::check_runtime_archive(archive_path);
  if (!intact.ok() && *fetched) {
    TRY_STATUS(modpack::fetch_again_whole(archive_path, "JRE", intact.error(), [&]() -> Status {
      auto again = fetch_archive(archive_path, n);
      if (!again.ok()) return again.take_error();
      return {};
    }));
    intact = archive::check_runtime_archive(archive_path);
  }
  if (!intact.ok()) {
    http::discard_partial(archive_path);
    return intact.take_error();
  }
  std::cout << "Extracting JRE...\n" << std::flush;
  TRY_STATUS(archive::extract_runtime_archive(archive_path, folder, runtime_entry_rule));
  auto java = find_java_exe(folder);
  if (!java) return err("Failed to find java.exe after extraction.");
  std::error_code ec;
  stdfs::remove(archive_path, ec);
  return *java;
}

} // namespace molvarin::install
