/*
 * Moves the player's items from the folder that holds them into a freshly installed instance,
 * following a fixed table of names and restore modes. restore_user_data walks the recorded names,
 * looks up each mode in the table and hands the item to a replacing or a merging helper. Both
 * helpers pass over an item that is no longer in the folder, which is what lets an interrupted run
 * be repeated.
 */
#include "preserve.hpp"

#include <chrono>
#include <iostream>

#include "file_ops.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"

namespace molvarin::modpack {

namespace {

constexpr PlayerItem kPlayerItems[] = {
    {"options.txt", Restore::Replace},        {"shaderpacks", Restore::Merge},     {"saves", Restore::Replace},
    {"servers.dat", Restore::Replace},        {"screenshots", Restore::Merge},     {"resourcepacks", Restore::Merge},
    {"optionsshaders.txt", Restore::Replace}, {"optionsof.txt", Restore::Replace}, {"journeymap", Restore::Replace},
    {"XaeroWaypoints", Restore::Replace},     {"XaeroWorldMap", Restore::Replace}, {"schematics", Restore::Merge},
};

Restore restore_of(const std::string &name) {
  for (const auto &item : kPlayerItems)
    if (name == item.name) return item.restore;
  // A name missing from the table is replaced, not merged.
  return Restore::Replace;
}

// Replaces the instance's copy of name with the preserved one, when there is one.
Status replace_item(const stdfs::path &instance, const stdfs::path &folder, const std::string &name) {
  stdfs::path saved = folder / name;
  if (!files::present(saved)) return {};
  // The removal comes after the presence check, so the package's copy survives when nothing was
  // saved. A stop between removal and move leaves the saved copy in its folder for the next run.
  TRY_STATUS(files::remove_all(instance / name));
  return files::move(saved, instance / name);
}

Status merge_item(const stdfs::path &instance, const stdfs::path &folder, const std::string &name) {
  auto started = std::chrono::steady_clock::now();
  uint64_t restored = 0, conflicts = 0;
  stdfs::path saved = folder / name;
  // A file where a folder is expected is not merged but carried over whole.
  if (files::present(saved) && fs::entry_kind(saved) != fs::EntryKind::Directory)
    return replace_item(instance, folder, name);
  if (files::present(saved)) {
    stdfs::path target = instance / name;
    TRY_STATUS(files::make_dirs(target));
    TRY_ASSIGN(auto entries, files::list_dir(saved));
    for (const auto &e : entries) {
      stdfs::path dest = target / e.path().filename();
      if (files::present(dest)) {
        // The player's entry stays behind in the preserve folder. Only the top level is compared,
        // so two folders of equal name count as one conflict and are not merged further.
        conflicts++;
        continue;
      }
      TRY_STATUS(files::move(e.path(), dest));
      restored++;
    }
  }
  if (name != "shaderpacks") return {};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::cout << "Merged preserved shaderpacks: restored=" << restored << ", conflicts=" << conflicts
            << ", elapsed_ms=" << ms << std::endl;
  return {};
}

} // namespace

std::span<const PlayerItem> player_items() { return kPlayerItems; }

stdfs::path preserve_folder_for(const stdfs::path &instance, uint32_t pid, uint64_t millis) {
  // A trailing slash leaves the path without a filename: "/games/inst/" is first cut to
  // "/games/inst", so that the parent is "/games" and not the instance itself.
  stdfs::path inst = instance.has_filename() ? instance : instance.parent_path();
  stdfs::path parent = inst.parent_path();
  if (parent.empty()) parent = ".";
  return parent / (".molvarin-preserve-" + std::to_string(pid) + "-" + std::to_string(millis));
}

Status restore_user_data(const stdfs::path &instance, const Preserved &p) {
  TRY_STATUS(files::make_dirs(instance));
  for (const auto &name : p.moved) {
    if (restore_of(name) == Restore::Merge)
      TRY_STATUS(merge_item(instance, p.folder, name));
    else
      TRY_STATUS(replace_item(instance, p.folder, name));
  }
  return {};
}

} // namespace molvarin::modpack
