/*
 * Decides which partly downloaded packages are still worth resuming, deletes the others, and
 * handles a resume that was refused. A partial is kept while the URL in its record is still one
 * the manifest offers.
 */
#include "partials.hpp"

#include <cstdio>

#include "store/log.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"

namespace molvarin::modpack {

bool stale_partial(const http::PartialFile &p, const std::string &channel, const ModpackManifest &manifest,
                   std::chrono::system_clock::time_point now) {
  // Age comes first and applies to the partials of other channels too.
  if (http::expired_partial(p, now)) return true;
  std::string name = fs::narrow_path(p.file.filename());
  // The closing "-from-" keeps channel "beta" from claiming a delta of "beta2".
  bool ours = name == "modpack-" + channel + ".zip" || name.starts_with("modpack-delta-" + channel + "-from-");
  if (!ours) return false; // another channel's manifest decides about it
  if (p.record.url == manifest.modpack_url) return false;
  for (const auto &d : manifest.delta_packages)
    if (p.record.url == d.url) return false;
  return true;
}

void prune_partials(const stdfs::path &dir, const std::string &channel, const ModpackManifest &manifest,
                    std::chrono::system_clock::time_point now) {
  // Through a link the names below would be someone else's files.
  if (fs::entry_kind(dir) != fs::EntryKind::Directory) return;
  for (const auto &p : http::list_partials(dir))
    if (stale_partial(p, channel, manifest, now)) http::discard_partial(p.file);
}

std::string resumed_log_line(uint64_t from_bytes) {
  char mb[32];
  // 1572864 bytes print as "1.5". The largest uint64_t needs 16 characters, well within the
  // buffer.
  std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(from_bytes) / (1024.0 * 1024.0));
  return std::string("ダウンロードを再開しました (") + mb + " MB から)";
}

Status fetch_again_whole(const stdfs::path &partial, const std::string &what, const std::string &reason,
                         const std::function<Status()> &fetch) {
  store::append_launcher_log("Resumed " + what +
                             " download was refused; downloading it again from the start. reason=" + reason);
  // Discarded before fetch runs, so that the refused bytes are not there to resume from. fetch is
  // called once and its result returned as is.
  http::discard_partial(partial);
  return fetch();
}

} // namespace molvarin::modpack
