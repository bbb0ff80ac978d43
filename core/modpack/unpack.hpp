// One pass over a full package: every entry's name rule and CRC-32 are checked
// while it is written below a fresh folder, on both cores for large packages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive/zip.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

struct UnpackError {
  bool archive;     // the package's fault (damaged, refused name) rather than the target's
  std::string text; // bare text
};

struct UnpackCallbacks {
  std::function<void(uint64_t done, uint64_t total)> entries{}; // may be called from worker threads
  std::function<void()> entry_written{};                        // likewise
};

// Space the entries take on disk, each file rounded up to whole 4 KiB blocks.
uint64_t space_needed(const std::vector<zip::Entry> &entries);
// "Not enough free disk space: the {what} needs 4.2 MB, {dir} has 3.1 MB free".
Status check_free_space(const std::filesystem::path &dir, uint64_t need, std::string_view what);

// dest must not exist yet; its parent must. Nothing outside dest is written.
// macOS metadata ("__MACOSX/", "._name") is checked but left out.
std::optional<UnpackError> unpack_package(const std::filesystem::path &zip_path, const std::filesystem::path &dest,
                                          const UnpackCallbacks &cb = {});

} // namespace molvarin::modpack
