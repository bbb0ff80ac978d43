#include "install_swap.hpp"

#include <chrono>

#include "delta_apply.hpp"
#include "file_ops.hpp"
#include "preserve.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"
#include "support/system/system.hpp"

namespace molvarin::modpack {

namespace {

void call(const InstallHook &hook, InstallPoint p) {
  if (hook) hook(p);
}

// Options and worlds replace the package's, shader packs are merged; every
// step can be repeated after an interruption.
Status move_player_data(const stdfs::path &from, const stdfs::path &into) {
  Preserved p{from, {}};
  for (const auto &item : player_items())
    if (files::present(from / item.name)) p.moved.emplace_back(item.name);
  return restore_user_data(into, p);
}

uint64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

stdfs::path fresh_backup_folder(const stdfs::path &instance) {
  return preserve_folder_for(instance, platform::current_process_id(), now_millis());
}

// A name beside the instance that no other swap of this process or another has used.
stdfs::path fresh_trash_entry(const SwapPaths &p) {
  std::string name = fs::narrow_path(p.trash.filename()) + std::to_string(platform::current_process_id()) + "-" +
                     std::to_string(now_millis());
  stdfs::path entry = p.trash.parent_path() / fs::path_from_utf8(name);
  for (int i = 1; files::present(entry); i++)
    entry = p.trash.parent_path() / fs::path_from_utf8(name + "-" + std::to_string(i));
  return entry;
}

} // namespace

Result<SwapPaths> swap_paths(const stdfs::path &instance) {
  // The folder the system reaches: a link at the install path (an instance
  // moved to another drive) stays, and the swap happens beside its target.
  TRY_ASSIGN(stdfs::path abs, fs::resolve_path(instance));
  if (!abs.has_filename()) abs = abs.parent_path();
  std::string name = fs::narrow_path(abs.filename());
  if (name.empty() || name == "." || name == "..")
    return err("Cannot install into " + fs::path_text(instance) + ": the folder has no name of its own");
  stdfs::path parent = abs.parent_path();
  auto sibling = [&](const char *suffix) { return parent / fs::path_from_utf8("." + name + suffix); };
  return SwapPaths{abs,
                   sibling(".molvarin-staging"),
                   sibling(".molvarin-old"),
                   sibling(".molvarin-swap"),
                   sibling(".molvarin-swap-keep"),
                   sibling(".molvarin-trash-")};
}

Status commit_swap(const SwapPaths &p) {
  // Nothing may be left under the aside name: the journal says that the old
  // instance found there is to be deleted.
  TRY_STATUS(files::remove_all(p.old));
  TRY_STATUS(fs::create_empty(p.journal, /*flush_to_disk=*/true));
  return fs::sync_dir(p.journal.parent_path());
}

Status refuse_links(const SwapPaths &p) {
  for (const stdfs::path *folder : {&p.instance, &p.staging, &p.old})
    if (files::is_link(*folder))
      return err("Cannot finish the modpack install in " + fs::path_text(p.instance) + ": " + fs::path_text(*folder) +
                 " is a symbolic link");
  return {};
}

Result<SwapOutcome> finish_swap(const SwapPaths &p, const InstallHook &hook) {
  // A planted journal beside a link must not carry the player's data elsewhere.
  TRY_STATUS(refuse_links(p));
  SwapOutcome out;
  bool keep = files::present(p.keep);
  bool staged = files::present(p.staging);
  if (staged && files::present(p.instance) && !files::present(p.old)) {
    // The instance is still the old one and holds the player's data.
    if (!keep) {
      if (Status moved = move_player_data(p.instance, p.staging); !moved.ok()) {
        out.move_error = moved.error();
        // A rename needs no free space, unlike a new file.
        TRY_STATUS(files::move(p.journal, p.keep));
        keep = true;
      }
    }
    call(hook, InstallPoint::DataMoved);
    TRY_STATUS(files::move(p.instance, p.old));
    call(hook, InstallPoint::OldSetAside);
  }
  if (staged) {
    if (files::present(p.instance)) return err("Cannot replace " + fs::path_text(p.instance) + ": it still exists");
    TRY_STATUS(files::move(p.staging, p.instance));
    (void)fs::sync_dir(p.instance.parent_path());
  }
  call(hook, InstallPoint::Swapped);
  if (files::present(p.old)) {
    if (keep) {
      stdfs::path backup = fresh_backup_folder(p.instance);
      TRY_STATUS(files::move(p.old, backup));
      out.backup = backup;
    } else {
      TRY_STATUS(files::move(p.old, fresh_trash_entry(p)));
    }
  }
  TRY_STATUS(files::remove_all(p.journal));
  TRY_STATUS(files::remove_all(p.keep));
  return out;
}

namespace {

Result<std::optional<std::string>> recover_swap(const stdfs::path &instance) {
  TRY_ASSIGN(SwapPaths p, swap_paths(instance));
  std::string head = "Recovered an interrupted modpack install in " + fs::path_text(p.instance) + ": ";
  if (files::present(p.journal) || files::present(p.keep)) {
    TRY_ASSIGN(SwapOutcome out, finish_swap(p));
    // Rare enough to delete the replaced instance here, before a launch that may not sweep.
    TRY_STATUS(sweep_trash(p.instance));
    std::string line = head + "finished the swap to the new package";
    if (out.backup) line += "; player data that could not be moved is kept at " + fs::path_text(*out.backup);
    return std::optional<std::string>(line);
  }
  // Not committed: whatever is beside the instance is an unfinished attempt.
  TRY_STATUS(refuse_links(p));
  bool found = false;
  if (files::present(p.staging)) {
    TRY_STATUS(files::remove_all(p.staging));
    found = true;
  }
  if (files::present(p.old)) {
    if (files::present(p.instance))
      TRY_STATUS(files::remove_all(p.old));
    else
      TRY_STATUS(files::move(p.old, p.instance));
    found = true;
  }
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(head + "removed the unfinished staging folder; the instance was not changed");
}

} // namespace

Result<std::optional<std::string>> recover_interrupted_install(const stdfs::path &instance) {
  // A delta left half applied is rolled back before a swap looks at the instance.
  TRY_ASSIGN(std::optional<std::string> delta, recover_interrupted_delta(instance));
  TRY_ASSIGN(std::optional<std::string> swap, recover_swap(instance));
  if (delta && swap) return std::optional<std::string>(*delta + "; " + *swap);
  return delta ? delta : swap;
}

Status sweep_trash(const stdfs::path &instance) {
  TRY_ASSIGN(SwapPaths p, swap_paths(instance));
  std::string prefix = fs::narrow_path(p.trash.filename());
  if (!files::present(p.trash.parent_path())) return {};
  TRY_ASSIGN(auto entries, files::list_dir(p.trash.parent_path()));
  for (const auto &e : entries)
    if (fs::narrow_path(e.path().filename()).rfind(prefix, 0) == 0) TRY_STATUS(files::remove_all(e.path()));
  return {};
}

} // namespace molvarin::modpack
