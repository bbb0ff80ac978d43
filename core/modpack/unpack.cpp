/*
 * Unpacks a package into a folder, and also checks the file entries it decides not to write. A
 * planning pass decodes the names, collects the folders and settles which of several entries with
 * one name is written. Then the free space is checked, the folders are made, and one or two
 * threads draw entry indices from a shared counter until the entries run out or one fails. The
 * flag in UnpackError is true when the package is to blame and false when writing it out is.
 */
#include "unpack.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "entry_names.hpp"
#include "file_ops.hpp"
#include "support/archive/zip.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/file_lock.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {

namespace {

// Below this the second thread costs more than it brings.
constexpr uint64_t kParallelBytes = 16 << 20;

// Streams one entry into a new file; a target error is told from a package error.
std::optional<UnpackError> write_entry(zip::Archive &archive, const zip::Entry &e,
                                       const std::filesystem::path &target) {
  // Starts as File, so a failure that leaves the stage unset counts as one of the target.
  zip::Stage stage = zip::Stage::File;
  Status st = archive.extract_to(e, target, &stage, /*refuse_link=*/true);
  if (st.ok()) return std::nullopt;
  return UnpackError{stage == zip::Stage::Content, st.error()};
}

struct Plan {
  std::vector<EntryPath> paths;     // per entry
  std::vector<bool> skip;           // macOS metadata: checked, never written
  std::vector<std::string> folders; // to create, parents first
  std::vector<bool> write;          // false: a later entry of the same name wins; only checked
};

// Folders are made before any file is written, so that files can be written in
// any order; a name used as both a file and a folder fails as writing in
// archive order would.
std::optional<UnpackError> plan(const std::vector<zip::Entry> &entries, Plan &p) {
  std::unordered_set<std::string> folders;
  std::unordered_map<std::string, size_t> last; // file name -> its last entry
  for (size_t i = 0; i < entries.size(); i++) {
    auto rel =
        package_entry_path(decode_package_name(entries[i].raw_name, entries[i].utf8_flag(), entries[i].unicode_path));
    if (!rel.ok()) return UnpackError{true, rel.error()};
    p.skip.push_back(is_macos_metadata(rel->path));
    p.paths.push_back(*rel);
  }
  for (size_t i = 0; i < entries.size(); i++) {
    if (p.skip[i]) continue;
    const EntryPath &rel = p.paths[i];
    size_t slash = rel.path.rfind('/');
    std::string folder = rel.dir ? rel.path : (slash == std::string::npos ? "" : rel.path.substr(0, slash));
    // Visits every prefix of the folder: "a/b/c" gives "a", "a/b" and "a/b/c". This puts parents
    // first in p.folders, and the set keeps out repeats.
    for (size_t at = 0; !folder.empty() && at != std::string::npos;) {
      at = folder.find('/', at + 1);
      std::string prefix = folder.substr(0, at);
      if (last.count(prefix)) return UnpackError{false, fs::os_error_text(ENOTDIR)};
      if (folders.insert(prefix).second) p.folders.push_back(prefix);
    }
    if (!rel.dir) {
      // The counterpart of the ENOTDIR test above: together they catch a clash whether the file or
      // the folder is listed first.
      if (folders.count(rel.path)) return UnpackError{false, fs::os_error_text(EISDIR)};
      // A later entry overwrites the index. If entries 2 and 7 share a name, 7 is written and 2 is
      // only verified.
      last[rel.path] = i;
    }
  }
  p.write.assign(entries.size(), false);
  for (const auto &[path, i] : last)
    p.write[i] = true;
  return std::nullopt;
}

} // namespace

uint64_t space_needed(const std::vector<zip::Entry> &entries) {
  uint64_t total = 0;
  for (const auto &e : entries) {
    // Counts one block beyond the full ones, so an empty file takes 4096 bytes and one of 4096
    // takes 8192. The sums stop at UINT64_MAX, so an absurd declared size fails the space check
    // and cannot wrap to a small number.
    uint64_t blocks = e.size / 4096 + 1;
    uint64_t bytes = blocks > UINT64_MAX / 4096 ? UINT64_MAX : blocks * 4096;
    total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
  }
  return total;
}

Status check_free_space(const std::filesystem::path &dir, uint64_t need, std::string_view what) {
  TRY_ASSIGN(uint64_t free, fs::free_space(dir));
  // Rounding need up and free down keeps the message from showing too little space as enough.
  if (need > free)
    return err(page_errors::kNotEnoughSpace + std::string(what) + " needs " + text::byte_size(need, text::Round::Up) +
               ", " + fs::path_text(dir) + " has " + text::byte_size(free, text::Round::Down) + " free");
  return {};
}

std::optional<UnpackError> unpack_package(const std::filesystem::path &zip_path, const std::filesystem::path &dest,
                                          const UnpackCallbacks &cb) {
  auto archive = zip::Archive::open(zip_path);
  if (!archive.ok()) return UnpackError{true, archive.error()};
  const auto &entries = archive->entries();
  Plan p;
  if (auto e = plan(entries, p)) return e;
  std::vector<zip::Entry> written;
  // Only macOS metadata is left out; folders and entries that lose to a later namesake still
  // count, so the estimate leans high.
  for (size_t i = 0; i < entries.size(); i++)
    if (!p.skip[i]) written.push_back(entries[i]);
  uint64_t need = space_needed(written);
  // Asks about the parent because dest itself is created only afterwards.
  if (Status st = check_free_space(dest.parent_path(), need, "package"); !st.ok())
    return UnpackError{false, st.error()};
  if (Status st = files::make_dirs(dest); !st.ok()) return UnpackError{false, st.error()};
  for (const auto &folder : p.folders)
    if (Status st = files::make_dirs(dest / fs::path_from_utf8(folder)); !st.ok())
      return UnpackError{false, st.error()};

  // Workers take entries in archive order; the failure of the earliest entry is reported.
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::optional<std::pair<size_t, UnpackError>> first_error;
  const uint64_t total = entries.size();
  auto work = [&](zip::Archive &a) {
    const auto &own = a.entries();
    while (!stop) {
      // The atomic increment hands each index to one thread only. The plan's vectors are indexed
      // by it too, so both archives must list the entries in the same order.
      size_t i = next++;
      if (i >= own.size()) break;
      std::optional<UnpackError> e;
      if (!p.paths[i].dir || p.skip[i]) {
        if (p.write[i]) {
          e = write_entry(a, own[i], dest / fs::path_from_utf8(p.paths[i].path));
        } else if (Status v = a.verify(own[i]); !v.ok()) {
          e = UnpackError{true, v.error()};
        }
      }
      if (e) {
        std::lock_guard lock(mu);
        // stop is read only between entries, so the other thread still finishes its current one.
        // If entry 12 fails while 11 is being written and 11 then fails too, 11 takes its place.
        if (!first_error || first_error->first > i) first_error.emplace(i, *e);
        stop = true;
        break;
      }
      // With a helper running, the callbacks can be called from both threads at once, and the
      // counts may arrive out of order; they must cope with that.
      if (cb.entries) cb.entries(++done, total);
      if (cb.entry_written) cb.entry_written();
    }
  };
  std::optional<zip::Archive> second;
  if (need >= kParallelBytes && std::thread::hardware_concurrency() > 1) {
    // If the archive cannot be shared, the work simply goes on with one thread.
    if (auto again = archive->share(); again.ok()) second.emplace(std::move(again).value());
  }
  std::thread helper;
  if (second) helper = std::thread([&] { work(*second); });
  work(*archive);
  // The join comes before first_error is read without the lock, and before the locals the helper
  // uses go away.
  if (helper.joinable()) helper.join();
  if (first_error) return first_error->second;
  return std::nullopt;
}

} // namespace molvarin::modpack
