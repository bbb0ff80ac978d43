#include "delta.hpp"

#include "delta_apply.hpp"
#include "file_ops.hpp"
#include "net/http_resume.hpp"
#include "partials.hpp"
#include "store/log.hpp"
#include "support/crypto/hashing.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"
#include "support/json/json.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {

namespace {

Error with(const std::string &prefix, const std::string &e) { return err(prefix + e); }
Error with(const std::string &prefix, const std::error_code &ec) { return err(prefix + fs::os_error_text(ec)); }

Status check_size(const stdfs::path &file, uint64_t expected) {
  std::error_code ec;
  uint64_t size = stdfs::file_size(file, ec);
  if (ec) return with("Failed to stat downloaded delta package: ", ec);
  if (size != expected)
    return err(page_errors::kDeltaSizeMismatch + std::to_string(expected) + ", actual=" + std::to_string(size));
  return {};
}

Status check_digest(const stdfs::path &file, std::string_view expected_raw) {
  std::string expected(text::trim(expected_raw));
  TRY_ASSIGN(std::string actual, hashing::file_hex(file, hashing::Algorithm::Sha256));
  if (expected.size() != actual.size() || !text::iequals_ascii(expected, actual))
    return err(page_errors::kDeltaHashMismatch + expected + ", actual=" + actual);
  return {};
}

} // namespace

Result<DeltaManifest> parse_delta_manifest(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed.ok()) return with("Invalid delta_manifest.json: ", parsed.error());
  auto reader = FieldReader::of(*parsed, "struct DeltaManifest");
  if (!reader.ok()) return with("Invalid delta_manifest.json: ", reader.error());
  DeltaManifest m;
  auto from = reader->opt_string("from_version");
  if (!from.ok()) return with("Invalid delta_manifest.json: ", from.error());
  m.from_version = std::move(from).value();
  auto to = reader->opt_string("to_modpack_id");
  if (!to.ok()) return with("Invalid delta_manifest.json: ", to.error());
  m.to_modpack_id = std::move(to).value();
  return m;
}

stdfs::path delta_download_path(const stdfs::path &tmp_dir, const std::string &channel,
                                const std::string &from_version) {
  std::string from = from_version;
  for (char &c : from)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return tmp_dir / ("modpack-delta-" + channel + "-from-" + from + ".zip");
}

Status apply_delta(const stdfs::path &download, const stdfs::path &instance_dir,
                   const std::optional<std::string> &installed_version, const std::string &modpack_version,
                   const DeltaHook &hook) {
  bool unreadable;
  return apply_delta_package({download, instance_dir, installed_version, modpack_version, hook}, unreadable);
}

Status download_and_apply_delta(const DeltaRequest &req) {
  const DeltaPackage &pkg = req.package;
  // from_version becomes part of a file name; a NUL would cut it short.
  if (text::has_control_char(pkg.from_version)) return err("Control character is not allowed in delta package");
  stdfs::path download = delta_download_path(req.tmp_dir, req.channel, pkg.from_version);
  bool resumed = false;
  auto fetch = [&]() -> Status {
    http::Request get;
    get.url = pkg.url;
    http::ResumeOptions opt;
    // A changed digest or size in the manifest never continues the old bytes.
    opt.identity = req.modpack_version + "\n" + std::string(text::trim(pkg.sha256.value_or(""))) + "\n" +
                   (pkg.size_bytes ? std::to_string(*pkg.size_bytes) : "");
    opt.on_resume = [](uint64_t from) { store::append_launcher_log(resumed_log_line(from)); };
    auto resp = http::download_resumable(get, download, {}, opt);
    if (!resp.ok())
      return err("Failed to download delta package for " + req.modpack_version + " from " + pkg.from_version + ": " +
                 resp.error());
    resumed = resp->resumed;
    return {};
  };
  auto check = [&]() -> Status {
    if (pkg.size_bytes) TRY_STATUS(check_size(download, *pkg.size_bytes));
    if (pkg.sha256 && !text::trim(*pkg.sha256).empty()) TRY_STATUS(check_digest(download, *pkg.sha256));
    return {};
  };
  TRY_STATUS(fetch());
  TRY_STATUS(files::make_dirs(req.instance_dir));
  if (Status st = check(); !st.ok()) {
    if (!resumed) return st;
    TRY_STATUS(fetch_again_whole(download, "delta", st.error(), fetch));
    TRY_STATUS(check());
    resumed = false;
  }
  bool unreadable;
  DeltaApply apply{download, req.instance_dir, req.installed_version, req.modpack_version};
  Status applied = apply_delta_package(apply, unreadable);
  if (applied.ok() || !resumed || !unreadable) return applied;
  TRY_STATUS(fetch_again_whole(download, "delta", applied.error(), fetch));
  TRY_STATUS(check());
  return apply_delta(download, req.instance_dir, req.installed_version, req.modpack_version);
}

} // namespace molvarin::modpack
