// Full package installation: download, then one pass that checks every
// entry's name and CRC-32 while writing it into a staging folder beside the
// instance, flattening there, and the swap (install_swap.hpp) that carries the
// player's data over and replaces the instance only when the package is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "install_swap.hpp"
#include "runtime_carry.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

// (done, total): bytes for the download (total 0 when unknown), entries for the unpack.
using Counter = std::function<void(uint64_t done, uint64_t total)>;

struct InstallCallbacks {
  Counter download{};
  Counter unpack{};
  InstallHook point{};
  RuntimeCarry runtime{}; // the Java runtime kept for the new package
};

struct FullInstallRequest {
  std::string modpack_url;     // the manifest's modpack_url
  std::string modpack_version; // the manifest's modpack_version
  std::string channel;         // resolved channel name
  stdfs::path instance_dir;
  stdfs::path tmp_dir; // the launcher's download folder (exists)
  InstallCallbacks callbacks{};
};

// "modpack-{channel}.zip" in tmp_dir.
stdfs::path full_package_download_path(const stdfs::path &tmp_dir, const std::string &channel);

// The whole operation. Error texts: "Failed to download modpack for {version}: {e}",
// "Invalid modpack archive: {e}" (damaged package, refused name), "Failed to
// install modpack: {e}" (an entry that cannot be written, a full disk), and
// "Failed to restore preserved user data: {e}. Backup retained at {folder}".
// Any failure before the swap leaves the instance as it was.
Status install_full_package(const FullInstallRequest &req);

// The same for a package already on disk; the file is deleted after success.
Status install_downloaded_package(const stdfs::path &zip_path, const stdfs::path &instance,
                                  const InstallCallbacks &callbacks = {});

// Lifts a single wrapping folder of dir; the line names it as shown_as/folder
// (dir itself when shown_as is empty). Bare error texts.
Status flatten_instance(const stdfs::path &dir, const stdfs::path &shown_as = {});

} // namespace molvarin::modpack
