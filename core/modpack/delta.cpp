/*
 * Fetches a delta zip, checks its size and digest, and applies it onto an instance directory. The
 * archive is first unpacked into a folder beside the download; then come the version check, the
 * removals and the copies, so the instance's files change only once everything has unpacked and
 * the versions fit. Unpacking also reports whether the archive, rather than the disk, was at
 * fault. That flag, together with whether the download continued older bytes, decides whether the
 * package is fetched a second time. Errors travel back as text that mostly starts with the step
 * that failed.
 */
#include "delta.hpp"

#include "entry_names.hpp"
#include "file_ops.hpp"
#include "net/http_resume.hpp"
#include "partials.hpp"
#include "store/log.hpp"
#include "support/archive/zip.hpp"
#include "support/crypto/hashing.hpp"
#include "support/files/fs.hpp"
#include "support/json/json.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {

namespace {

Error with(const std::string &prefix, const std::string &e) { return err(prefix + e); }
Error with(const std::string &prefix, const std::error_code &ec) { return err(prefix + fs::os_error_text(ec)); }

// Compares the length on disk with the promised one, which is cheaper than hashing and so runs
// first. A file that cannot be examined gives its own error instead of a mismatch.
Status check_size(const stdfs::path &file, uint64_t expected) {
  std::error_code ec;
  uint64_t size = stdfs::file_size(file, ec);
  if (ec) return with("Failed to stat downloaded delta package: ", ec);
  if (size != expected)
    return err("Delta package size mismatch. expected=" + std::to_string(expected) +
               ", actual=" + std::to_string(size));
  return {};
}

// The expected digest is trimmed and compared without regard to ASCII case, so " AB12" matches
// "ab12". The lengths must agree as well, which refuses a shortened digest.
Status check_digest(const stdfs::path &file, std::string_view expected_raw) {
  std::string expected(text::trim(expected_raw));
  TRY_ASSIGN(std::string actual, hashing::file_hex(file, hashing::Algorithm::Sha256));
  if (expected.size() != actual.size() || !text::iequals_ascii(expected, actual))
    return err("Delta package hash mismatch. expected=" + expected + ", actual=" + actual);
  return {};
}

// unreadable tells whether the archive itself failed (not the disk), before
// the instance is touched.
Status unpack(const stdfs::path &download, const stdfs::path &out, bool &unreadable) {
  // Stage File stands for the disk side. A failure at any other stage is blamed on the archive,
  // which is what makes a new download worth trying.
  zip::Stage stage = zip::Stage::File;
  auto opened = zip::Archive::open(download, &stage);
  if (!opened.ok()) {
    unreadable = stage != zip::Stage::File;
    return with(unreadable ? "Invalid zip archive: " : "Failed to open zip: ", opened.error());
  }
  zip::Archive archive = std::move(opened).value();
  for (const auto &e : archive.entries()) {
    // An entry that fails its check is the archive's fault, so the flag is set here without asking
    // for a stage.
    if (Status st = archive.check_entry(e); !st.ok()) {
      unreadable = true;
      return with("Failed to read zip entry: ", st.error());
    }
    TRY_ASSIGN(EntryPath rel, delta_entry_path(decode_delta_name(e.raw_name, e.utf8_flag())));
    // An empty checked path stands for the extraction folder itself.
    stdfs::path target = rel.path.empty() ? out : out / fs::path_from_utf8(rel.path);
    if (rel.dir) {
      if (Status st = files::make_dirs(target); !st.ok()) return with("Failed to create directory: ", st.error());
      continue;
    }
    // A zip may hold a file without an entry for its folder, so the parent is made for each file.
    if (Status st = files::make_dirs(target.parent_path()); !st.ok())
      return with("Failed to create parent directory: ", st.error());
    Status st = archive.extract_to(e, target, &stage);
    if (!st.ok()) {
      unreadable = stage != zip::Stage::File;
      return with(unreadable ? "Failed to extract zip entry: " : "Failed to create extracted file: ", st.error());
    }
  }
  return {};
}

// Versions are compared as trimmed text, and only when both sides are non-blank: installed "1.2"
// against from_version "1.2.0" is a mismatch, while a channel with nothing installed accepts any
// from_version. A package without the record passes.
Status check_versions(const stdfs::path &out, const std::optional<std::string> &installed,
                      const std::string &modpack_version) {
  stdfs::path file = out / "delta_manifest.json";
  if (!files::present(file)) return {};
  auto text = fs::read_file(file);
  if (!text.ok()) return with("Failed to read delta_manifest.json: ", text.error());
  TRY_ASSIGN(DeltaManifest m, parse_delta_manifest(*text));

  std::string have(text::trim(installed.value_or("")));
  std::string from_v(text::trim(m.from_version.value_or("")));
  if (!have.empty() && !from_v.empty() && have != from_v)
    return err("Delta from_version mismatch. expected=" + have + ", actual=" + from_v);
  std::string target(text::trim(modpack_version));
  std::string to_v(text::trim(m.to_modpack_id.value_or("")));
  if (!target.empty() && !to_v.empty() && target != to_v)
    return err("Delta to_modpack_id mismatch. expected=" + target + ", actual=" + to_v);
  return {};
}

// Runs before copy_files, so a path that is both listed here and shipped under files/ ends up as
// the new copy. A missing list means nothing to remove.
Status apply_removals(const stdfs::path &out, const stdfs::path &instance) {
  stdfs::path file = out / "delete_list.txt";
  if (!files::present(file)) return {};
  auto content = fs::read_file(file);
  if (!content.ok()) return with("Failed to read delete_list.txt: ", content.error());
  if (!fs::is_valid_utf8(*content)) return err("Failed to read delete_list.txt: stream did not contain valid UTF-8");
  std::string_view rest = *content;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    // On a last line without a newline nl is npos, and substr then takes all that remains; rest
    // becomes empty below and the loop ends.
    std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line[0] == '#') continue;
    TRY_ASSIGN(std::string rel, delta_relative_path(line));
    // A line naming the instance directory itself ("." and the like) would wipe the player's worlds.
    if (rel.empty()) continue;
    stdfs::path target = instance / fs::path_from_utf8(rel);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder takes the second branch and
    // only the link goes, not what it points to. Errors in ec are not checked afterwards: a path
    // that cannot be removed does not stop the apply.
    auto type = stdfs::symlink_status(target, ec).type();
    if (type == stdfs::file_type::directory)
      stdfs::remove_all(target, ec);
    else if (type != stdfs::file_type::not_found && type != stdfs::file_type::none)
      stdfs::remove(target, ec);
  }
  return {};
}

// Only regular files are copied, each with the folders above it, so an empty folder or a link in
// files/ has no effect on the instance. The files/ folder is required even when the package only
// removes things.
Status copy_files(const stdfs::path &out, const stdfs::path &instance) {
  stdfs::path root = out / "files";
  if (!files::present(root)) return err("Delta package does not contain files/ directory");
  std::error_code ec;
  stdfs::recursive_directory_iterator it(root, ec), end;
  if (ec) return with("Failed to walk delta files: ", ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return with("Failed to walk delta files: ", ec);
    // The entry's own error code is kept apart from ec, which belongs to the walk.
    std::error_code tec;
    if (it->symlink_status(tec).type() != stdfs::file_type::regular) continue;
    stdfs::path rel = it->path().lexically_relative(root);
    if (rel.empty()) return err("Failed to resolve delta relative path: " + fs::path_text(it->path()));
    auto generic = rel.generic_u8string();
    // The path is checked again in its forward-slash form, because it is about to be joined to the
    // instance directory.
    TRY_ASSIGN(std::string checked, delta_relative_path(std::string(generic.begin(), generic.end())));
    stdfs::path dest = instance / fs::path_from_utf8(checked);
    if (Status st = files::make_dirs(dest.parent_path()); !st.ok())
      return with("Failed to create destination directory: ", st.error());
    std::error_code cec = fs::copy_file_replacing(it->path(), dest);
    if (cec) return with("Failed to copy delta file to install dir: ", cec);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check. This one catches that error; without it a walk cut short would pass
  // for a complete one.
  if (ec) return with("Failed to walk delta files: ", ec);
  return {};
}

Status apply_delta(const stdfs::path &download, const stdfs::path &instance_dir,
                   const std::optional<std::string> &installed_version, const std::string &modpack_version,
                   bool &unreadable) {
  unreadable = false;
  stdfs::path out = delta_extraction_dir(download);
  // Files left by an earlier run would otherwise be copied as if this package had shipped them.
  if (files::present(out)) {
    if (Status st = files::remove_all(out); !st.ok())
      return with("Failed to clean previous delta extraction: ", st.error());
  }
  if (Status st = files::make_dirs(out); !st.ok()) return with("Failed to prepare extraction directory: ", st.error());
  // Unpacking and the version check write nothing to the instance; the two steps after them do, so
  // this order must stay.
  TRY_STATUS(unpack(download, out, unreadable));
  TRY_STATUS(check_versions(out, installed_version, modpack_version));
  TRY_STATUS(apply_removals(out, instance_dir));
  TRY_STATUS(copy_files(out, instance_dir));
  // The extraction folder is no longer needed, and failing to delete it does not turn a finished
  // apply into an error.
  std::error_code ec;
  stdfs::remove_all(out, ec);
  return {};
}

} // namespace

// Both fields are optional, so a record may name either version, both or neither, and the version
// check skips whatever is absent.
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
  // Separators would split the version into folders, so they are replaced to keep one file name:
  // channel "beta" and version "1.2/3" give "modpack-delta-beta-from-1.2_3.zip".
  std::string from = from_version;
  for (char &c : from)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return tmp_dir / ("modpack-delta-" + channel + "-from-" + from + ".zip");
}

stdfs::path delta_extraction_dir(const stdfs::path &download) {
  stdfs::path p = download;
  // Only the last extension is replaced, so "modpack-delta-beta-from-1.2.zip" becomes
  // "modpack-delta-beta-from-1.2.delta.extracted" in the same folder, and the dots in the version
  // survive.
  return p.replace_extension("delta.extracted");
}

Status apply_delta(const stdfs::path &download, const stdfs::path &instance_dir,
                   const std::optional<std::string> &installed_version, const std::string &modpack_version) {
  // Filled in by the inner overload before its first return; this caller has no use for it.
  bool unreadable;
  return apply_delta(download, instance_dir, installed_version, modpack_version, unreadable);
}

Status download_and_apply_delta(const DeltaRequest &req) {
  const DeltaPackage &pkg = req.package;
  // from_version becomes part of a file name; a NUL would cut it short.
  if (text::has_control_char(pkg.from_version)) return err("Control character is not allowed in delta package");
  stdfs::path download = delta_download_path(req.tmp_dir, req.channel, pkg.from_version);
  bool resumed = false;
  // Used for the first download and again by the retries. Each successful call updates resumed,
  // which tells the code below whether older bytes are part of the file.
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
  // Size and digest are each checked only when the manifest gives them; a blank digest counts as
  // not given.
  auto check = [&]() -> Status {
    if (pkg.size_bytes) TRY_STATUS(check_size(download, *pkg.size_bytes));
    if (pkg.sha256 && !text::trim(*pkg.sha256).empty()) TRY_STATUS(check_digest(download, *pkg.sha256));
    return {};
  };
  TRY_STATUS(fetch());
  TRY_STATUS(files::make_dirs(req.instance_dir));
  if (Status st = check(); !st.ok()) {
    // A download that was not resumed has no older bytes to blame, so its failure is final.
    if (!resumed) return st;
    TRY_STATUS(fetch_again_whole(download, "delta", st.error(), fetch));
    TRY_STATUS(check());
    // The second download has been used up, so an archive that still cannot be read is not fetched
    // a third time.
    resumed = false;
  }
  bool unreadable;
  Status applied = apply_delta(download, req.instance_dir, req.installed_version, req.modpack_version, unreadable);
  // A retry needs both a resumed download and an archive fault. Such a fault arises while
  // unpacking, before any removal or copy, so the second apply starts from unchanged instance
  // files.
  if (applied.ok() || !resumed || !unreadable) return applied;
  TRY_STATUS(fetch_again_whole(download, "delta", applied.error(), fetch));
  TRY_STATUS(check());
  return apply_delta(download, req.instance_dir, req.installed_version, req.modpack_version);
}

} // namespace molvarin::modpack
