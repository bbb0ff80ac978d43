/*
 * Picks the Java for a launch and installs a runtime when the configured one will not do.
 * select_launch_java settles on one candidate, probes its major version and falls back to
 * provision_java_runtime, then stores the result in the settings. Provisioning reuses a runtime
 * already unpacked under the base folder; otherwise it downloads an archive, extracts it through
 * runtime_entry_rule and searches the result for the Java executable.
 */
#include <iostream>

#include "java.hpp"
#include "modpack/entry_names.hpp"
#include "support/archive.hpp"
#include "support/endpoints.hpp"
#include "support/fs.hpp"
#include "support/http.hpp"
#include "support/platform.hpp"

namespace molvarin::game {

namespace {

// The full package's name rule; tar names carry no UTF-8 flag, so valid UTF-8 counts as flagged.
Result<archive::EntryTarget> runtime_entry_rule(std::string_view raw) {
  std::string decoded = modpack::decode_package_name(raw, fs::is_valid_utf8(raw));
  TRY_ASSIGN(modpack::EntryPath p, modpack::package_entry_path(decoded));
  return archive::EntryTarget{p.path, p.dir};
}

} // namespace

Result<stdfs::path> select_launch_java(store::LauncherConfig &config, bool event_channel, const stdfs::path &instance,
                                       uint32_t required) {
  std::optional<stdfs::path> candidate;
  if (event_channel) {
    if (config.java_path_event)
      candidate = stdfs::path(*config.java_path_event);
    else if (auto shipped = find_modpack_java(instance))
      candidate = *shipped;
    else if (config.java_path)
      candidate = stdfs::path(*config.java_path);
  } else if (config.java_path) {
    candidate = stdfs::path(*config.java_path);
  }

  stdfs::path chosen;
  std::optional<uint32_t> found = candidate ? probe_java_major(*candidate) : std::nullopt;
  // A candidate whose version cannot be probed is treated like none. With required 17, a found 21
  // is accepted and a found 8 leads to provisioning.
  if (candidate && found && *found >= required) {
    chosen = *candidate;
  } else {
    auto provisioned = provision_java_runtime(instance, required);
    if (!provisioned.ok())
      return err("Failed to install required Java " + std::to_string(required) + ": " + provisioned.error());
    chosen = *provisioned;
  }

  std::string text = fs::path_text(chosen);
  auto &slot = event_channel ? config.java_path_event : config.java_path;
  if (slot != text) {
    slot = text;
    // Only the Java member is written, over the settings as they are now.
    TRY_STATUS(store::update_settings(
        [&](store::LauncherConfig &current) { (event_channel ? current.java_path_event : current.java_path) = text; }));
  }
  return chosen;
}

Result<stdfs::path> provision_java_runtime(const stdfs::path &base, uint32_t n) {
  // The major version is part of the folder name, so runtime-java17 and runtime-java21 can exist
  // side by side and a later call for either needs no download.
  stdfs::path folder = base / ("runtime-java" + std::to_string(n));
  if (auto found = find_java_exe(folder)) return *found;

  std::cout << "Downloading JRE " << n << "...\n" << std::flush;
  // Streamed to its file as it arrives; a refused reply leaves nothing behind.
  bool had_base = fs::exists(base);
  TRY_STATUS(fs::create_dirs(base));
  // This platform's runtimes come as tar.gz.
  stdfs::path archive_path = base / "jre.tar.gz";
  http::Request req;
  req.url = adoptium_jre_url(n);
  req.on_head = [](const http::Response &head) { return head.success(); };
  auto resp = http::download(req, archive_path);
  if (!resp.ok() || !resp->success()) {
    std::error_code ec;
    stdfs::remove(archive_path, ec);
    // Removes the base folder only if this call created it. stdfs::remove deletes just empty
    // folders, so anything else put there in the meantime survives.
    if (!had_base) stdfs::remove(base, ec);
    if (!resp.ok()) return resp.take_error();
    return err("Failed to download JRE: " + resp->status_text());
  }
  std::cout << "Extracting JRE...\n" << std::flush;
  TRY_STATUS(archive::extract_tar_gz(archive_path, folder, runtime_entry_rule));
  auto java = find_java_exe(folder);
  if (!java) return err("Failed to find java.exe after extraction.");
  std::error_code ec;
  // The error code is ignored: an archive that cannot be deleted does not spoil a working runtime.
  stdfs::remove(archive_path, ec);
  return *java;
}

} // namespace molvarin::game
