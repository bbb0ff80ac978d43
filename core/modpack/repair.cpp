/*
 * Compares the installed files with the directory of the published package and puts back the ones
 * that differ. repair_instance lists the package's files that are not the player's, checks each of
 * them, and then fetches all failing entries in one call. A fetched entry is extracted beside its
 * target and then moved over it, so the old file stands until its replacement is complete. When
 * nothing is bad only the directory is downloaded, and the install record is still written anew.
 */
#include "repair.hpp"

#include "file_ops.hpp"
#include "install_record.hpp"
#include "remote_package.hpp"
#include "store/log.hpp"
#include "support/files/fs.hpp"

namespace molvarin::modpack {

Result<RepairResult> repair_instance(const RepairRequest &req) {
  RepairResult out;
  struct RemoveScratch {
    stdfs::path p;
    ~RemoveScratch() {
      std::error_code e;
      stdfs::remove(p, e);
    }
  } remove_scratch{req.scratch};
  auto remote = RemotePackage::open(req.package_url, req.scratch);
  if (!remote.ok()) return err("Failed to verify modpack: " + remote.error());
  const auto &entries = remote->entries();
  auto landing_or = landing_paths(entries);
  if (!landing_or.ok()) return err("Failed to verify modpack: " + landing_or.error());
  const auto &landing = *landing_or;

  InstallRecord record;
  if (auto r = read_install_record(req.instance_dir); r.ok()) record = std::move(r).value();
  // Both lists hold indices into entries. Player items are dropped here, so they can never reach
  // bad and be overwritten.
  std::vector<size_t> files, bad;
  for (size_t i = 0; i < entries.size(); i++)
    if (!landing[i].empty() && !is_player_item(landing[i])) files.push_back(i);
  for (size_t i : files) {
    if (!file_holds_entry(record, req.instance_dir, landing[i], entries[i])) bad.push_back(i);
    out.checked++;
    if (req.checked) req.checked(out.checked, files.size());
  }

  if (!bad.empty()) {
    auto archive = remote->fetch(bad, req.fetched);
    out.received = remote->received();
    if (!archive.ok()) return err("Failed to repair modpack: " + archive.error());
    // A failure ends the loop with the earlier files already put back; another run finds those
    // good and fetches only the rest.
    for (size_t i : bad) {
      stdfs::path target = req.instance_dir / landing[i];
      stdfs::path fresh = target;
      // Appends to the file name, so "mods/a.jar" is extracted as "mods/a.jar.molvarin-repair" in
      // the same folder.
      fresh += ".molvarin-repair";
      auto failed = [&](const std::string &e) {
        std::error_code ec;
        stdfs::remove(fresh, ec);
        return err("Failed to repair modpack: " + e);
      };
      if (Status st = files::make_dirs(target.parent_path()); !st.ok()) return failed(st.error());
      if (Status st = archive->extract_to(archive->entries()[i], fresh, nullptr, /*refuse_link=*/true); !st.ok())
        return failed(st.error());
      // Whatever stands at the file's place (a folder, a link) gives way to the checked file.
      std::error_code ec;
      // symlink_status does not follow links, so a link to a folder is replaced as a link and the
      // folder behind it keeps its contents. A real folder must go first, as a file cannot be
      // renamed over it.
      auto type = stdfs::symlink_status(target, ec).type();
      if (type == stdfs::file_type::directory)
        if (Status st = files::remove_all(target); !st.ok()) return failed(st.error());
      if (Status st = files::move(fresh, target); !st.ok()) return failed(st.error());
      out.repaired++;
    }
  }
  out.received = remote->received();
  if (Status st = write_install_record(req.instance_dir, record_for_package(entries, landing, req.instance_dir));
      !st.ok())
    store::append_launcher_log("Could not write the install record: " + st.error());
  store::append_launcher_log("Modpack verified: checked=" + std::to_string(out.checked) + ", repaired=" +
                             std::to_string(out.repaired) + ", received_bytes=" + std::to_string(out.received));
  return out;
}

} // namespace molvarin::modpack
