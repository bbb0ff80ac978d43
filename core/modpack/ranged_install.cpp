/*
 * Builds the new instance in a staging folder from files the current instance already holds plus
 * entries fetched by range, then swaps it in. A first pass over the package's directory sorts the
 * entries into reuse and fetch and gives up unless enough would be saved; a second pass fills the
 * staging folder, and the flatten, the runtime and the swap follow. A returned Status, ok or not,
 * is the final result. Giving up is possible only until commit_swap succeeds; after that a failure
 * is returned as an error or, for the install record, just logged.
 */
#include "ranged_install.hpp"

#include <unordered_set>

#include "entry_names.hpp"
#include "file_ops.hpp"
#include "install_record.hpp"
#include "remote_package.hpp"
#include "runtime_carry.hpp"
#include "store/log.hpp"
#include "support/files/file_io.hpp"
#include "support/files/file_lock.hpp"
#include "support/files/fs.hpp"

namespace molvarin::modpack {

namespace {

// One per package entry, at the same index as the entry list. reuse stays false for folders as
// well as for files to fetch.
struct Planned {
  std::string path;    // below the staging folder, as the package names it
  std::string landing; // below the instance, after the flatten
  bool dir = false;
  bool reuse = false;
};

// A hard link where the file system has them, else a copy.
Status link_or_copy(const stdfs::path &from, const stdfs::path &to, bool exec) {
  std::error_code ec;
  stdfs::create_hard_link(from, to, ec);
  if (ec) {
    ec.clear();
    ec = fs::copy_file_replacing(from, to);
    if (ec) return err(fs::os_error_text(ec));
  }
  if (exec) {
    // The bits are added and none is cleared. After a hard link they show on the old instance's
    // file too, because both names share one file.
    stdfs::permissions(to, stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec,
                       stdfs::perm_options::add, ec);
    if (ec) return err(fs::os_error_text(ec));
  }
  return {};
}

// Logs the reason and returns nullopt, so a caller can leave with the fallback result in one
// statement.
std::optional<Status> give_up(const std::string &why) {
  store::append_launcher_log("Ranged modpack update not used; downloading the whole package. reason=" + why);
  return std::nullopt;
}

} // namespace

// Dividing total avoids the overflow that saved * 5 could bring. For a total of 1000 the limit is
// 200: 200 passes, 199 does not, and an empty package never does.
bool worth_ranges(uint64_t saved, uint64_t total) { return total > 0 && saved >= total / 5; }

std::optional<Status> try_ranged_install(const FullInstallRequest &req, RangedStats *stats) {
  RangedStats local;
  RangedStats &s = stats ? *stats : local;
  std::error_code ec;
  // A missing or empty instance offers nothing to reuse; this exit is silent, without a log line.
  if (!stdfs::is_directory(req.instance_dir, ec) || stdfs::is_empty(req.instance_dir, ec)) return std::nullopt;
  auto paths_or = swap_paths(req.instance_dir);
  if (!paths_or.ok()) return std::nullopt;
  const SwapPaths &p = *paths_or;
  // A swap a killed install committed is finished before the instance is looked at.
  if (auto recovered = recover_interrupted_install(req.instance_dir); !recovered.ok())
    return err("Failed to install modpack: " + recovered.error());

  stdfs::path scratch = req.tmp_dir / ("modpack-" + req.channel + ".ranges");
  // Removes the scratch file on each way out. It is declared before remote, so remote is destroyed
  // first and has closed its descriptor by then.
  struct RemoveScratch {
    stdfs::path p;
    ~RemoveScratch() {
      std::error_code e;
      stdfs::remove(p, e);
    }
  } remove_scratch{scratch};
  auto remote = RemotePackage::open(req.modpack_url, scratch);
  if (!remote.ok()) return give_up(remote.error());
  s.received = remote->received();
  const auto &entries = remote->entries();
  auto landing = landing_paths(entries);
  if (!landing.ok()) return give_up(landing.error());

  InstallRecord record;
  // An unreadable record is no failure; the checks below then work with an empty one.
  if (auto r = read_install_record(p.instance); r.ok()) record = std::move(r).value();
  std::vector<Planned> plan(entries.size());
  std::vector<size_t> fetch;
  uint64_t saved = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    const auto &e = entries[i];
    auto rel = package_entry_path(decode_package_name(e.raw_name, e.utf8_flag(), e.unicode_path));
    if (!rel.ok()) return give_up(rel.error());
    plan[i] = Planned{rel->path, (*landing)[i], rel->dir, false};
    if (rel->dir) continue;
    // Shadowed names are checked by reading them in a whole install; not worth ranges.
    if (plan[i].landing.empty()) return give_up("the package names a file twice");
    if (file_holds_entry(record, p.instance, plan[i].landing, e)) {
      plan[i].reuse = true;
      s.reused_entries++;
      // Counts the entry's whole span in the package, headers and compressed data, which is the
      // unit total() is measured in.
      saved += remote->span(i).length;
    } else {
      fetch.push_back(i);
      s.fetched_entries++;
      s.fetched_bytes += remote->span(i).length;
    }
  }
  s.reused_bytes = saved;
  if (!worth_ranges(saved, remote->total())) return give_up("too little of the package is unchanged");

  uint64_t need = 0;
  for (size_t i : fetch)
    need += entries[i].size;
  // need holds the uncompressed sizes of the fetched entries only, and an eighth of the package is
  // added as margin: 30 MB of changed files from an 80 MB package ask for 40 MB. When the free
  // space cannot be read, the check is skipped.
  if (auto free = fs::free_space(p.instance.parent_path()); free.ok() && need + remote->total() / 8 > *free)
    return give_up("not enough free disk space for the changed entries");
  auto archive = remote->fetch(fetch, req.callbacks.download, &s.requests);
  // Taken before the result is looked at, so the stats include the bytes of a failed fetch.
  s.received = remote->received();
  if (!archive.ok()) return give_up(archive.error());
  // This archive reads the same directory as remote did, so index i means the same entry in both
  // lists. Only the entries in fetch have their data on disk.
  const auto &fetched = archive->entries();

  // Until the journal exists the instance is not touched: a failure only removes the staging folder.
  auto abandon = [&](const std::string &why) {
    std::error_code e;
    stdfs::remove_all(p.staging, e);
    return give_up(why);
  };
  // What an earlier attempt left in staging must go first, or its files would end up in the new
  // instance.
  if (Status st = files::remove_all(p.staging); !st.ok()) return give_up(st.error());
  if (Status st = files::make_dirs(p.staging); !st.ok()) return abandon(st.error());
  for (const auto &pl : plan) {
    stdfs::path folder = pl.dir ? p.staging / pl.path : (p.staging / pl.path).parent_path();
    if (Status st = files::make_dirs(folder); !st.ok()) return abandon(st.error());
  }
  uint64_t done = 0;
  for (size_t i = 0; i < plan.size(); i++) {
    const Planned &pl = plan[i];
    if (!pl.dir) {
      stdfs::path target = p.staging / pl.path;
      if (pl.reuse) {
        // The source is the flattened place in the old instance, the target the package's own
        // path: the flatten further down treats linked and fetched files alike.
        if (Status st = link_or_copy(p.instance / pl.landing, target, wants_exec_bits(entries[i])); !st.ok())
          return abandon(st.error());
      } else if (Status st = archive->extract_to(fetched[i], target, nullptr, /*refuse_link=*/true); !st.ok()) {
        return abandon(st.error());
      }
    }
    if (req.callbacks.unpack) req.callbacks.unpack(++done, plan.size());
    if (req.callbacks.point) req.callbacks.point(InstallPoint::Unpacking);
  }
  if (Status st = flatten_instance(p.staging, p.instance); !st.ok()) return abandon(st.error());
  // Runs after the flatten, so its test for a folder the package brought itself sees the final
  // layout.
  carry_runtime(p.instance, p.staging, req.callbacks.runtime);
  if (req.callbacks.point) req.callbacks.point(InstallPoint::Unpacked);
  if (Status st = commit_swap(p); !st.ok()) {
    std::error_code e;
    // The journal goes before the staging folder; one left behind could have the next start finish
    // a swap whose new tree is gone.
    stdfs::remove(p.journal, e);
    return abandon(st.error());
  }
  if (req.callbacks.point) req.callbacks.point(InstallPoint::Committed);

  // From here on the new package goes in, even after a kill (the next start finishes the swap).
  auto out = finish_swap(p, req.callbacks.point);
  if (!out.ok()) return err("Failed to install modpack: " + out.error());
  store::append_launcher_log("Ranged modpack update: reused " + std::to_string(s.reused_entries) + " entries (" +
                             std::to_string(s.reused_bytes) + " bytes), fetched " + std::to_string(s.fetched_entries) +
                             " entries (" + std::to_string(s.received) + " bytes received in " +
                             std::to_string(s.requests + 1) + " requests and the directory)");
  // The new package is in place here, but some of the player's data is not; the message names the
  // folder that still holds it, and no install record is written.
  if (out->backup)
    return err("Failed to restore preserved user data: " + out->move_error + ". Backup retained at " +
               fs::path_text(*out->backup));
  if (Status st = write_install_record(p.instance, record_for_package(entries, *landing, p.instance)); !st.ok())
    store::append_launcher_log("Could not write the install record: " + st.error());
  return Status{};
}

} // namespace molvarin::modpack
