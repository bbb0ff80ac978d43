// Partial package downloads kept in the launcher's download folder between
// commands: which ones to continue, which ones to throw away.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "modpack/manifest.hpp"
#include "net/http_resume.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

// Stale when its record is older than a week, or when it is one of this
// channel's package downloads and the manifest no longer names its address.
bool stale_partial(const http::PartialFile &p, const std::string &channel, const ModpackManifest &manifest,
                   std::chrono::system_clock::time_point now);

// Removes the stale partial files of dir (and their records); nothing when dir
// is not a folder itself (a link, say).
void prune_partials(const stdfs::path &dir, const std::string &channel, const ModpackManifest &manifest,
                    std::chrono::system_clock::time_point now);

// "ダウンロードを再開しました (12.5 MB から)"
std::string resumed_log_line(uint64_t from_bytes);

// A package put together from several replies is not trusted once refused:
// logs why ("Resumed {what} download was refused; ..."), throws the partial
// file away and runs fetch once more, from the start.
Status fetch_again_whole(const stdfs::path &partial, const std::string &what, const std::string &reason,
                         const std::function<Status()> &fetch);

} // namespace molvarin::modpack
