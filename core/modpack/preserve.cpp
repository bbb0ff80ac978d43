#include "preserve.hpp"

#include <chrono>
#include <iostream>

#include "file_ops.hpp"
#include "support/fs.hpp"
#include "support/platform.hpp"

namespace molvarin::modpack {

namespace {

constexpr const char *kItems[] = {"options.txt", "shaderpacks", "saves"};

// Replaces the instance's copy of name with the preserved one, when there is one.
Status replace_item(const stdfs::path &instance, const stdfs::path &folder, const std::string &name) {
  stdfs::path saved = folder / name;
  if (!files::present(saved)) return {};
  TRY_STATUS(files::remove_all(instance / name));
  return files::move(saved, instance / name);
}

Status merge_shaderpacks(const stdfs::path &instance, const stdfs::path &folder) {
  auto started = std::chrono::steady_clock::now();
  uint64_t restored = 0, conflicts = 0;
  stdfs::path saved = folder / "shaderpacks";
  if (files::present(saved)) {
    stdfs::path target = instance / "shaderpacks";
    TRY_STATUS(files::make_dirs(target));
    TRY_ASSIGN(auto entries, files::list_dir(saved));
    for (const auto &e : entries) {
      stdfs::path dest = target / e.path().filename();
      if (files::present(dest)) {
        conflicts++;
        continue;
      }
      TRY_STATUS(files::move(e.path(), dest));
      restored++;
    }
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::cout << "Merged preserved shaderpacks: restored=" << restored << ", conflicts=" << conflicts
            << ", elapsed_ms=" << ms << std::endl;
  return {};
}

} // namespace

stdfs::path preserve_folder_for(const stdfs::path &instance, uint32_t pid, uint64_t millis) {
  stdfs::path inst = instance.has_filename() ? instance : instance.parent_path();
  stdfs::path parent = inst.parent_path();
  if (parent.empty()) parent = ".";
  return parent / (".molvarin-preserve-" + std::to_string(pid) + "-" + std::to_string(millis));
}

Result<Preserved> preserve_user_data(const stdfs::path &instance) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  Preserved p;
  p.folder = preserve_folder_for(instance, platform::current_process_id(), ms < 0 ? 0 : static_cast<uint64_t>(ms));
  if (files::present(p.folder)) TRY_STATUS(files::remove_all(p.folder));
  TRY_STATUS(files::make_dirs(p.folder));
  for (const char *item : kItems) {
    if (!files::present(instance / item)) continue;
    stdfs::path dest = p.folder / item;
    TRY_STATUS(files::make_dirs(dest.parent_path()));
    TRY_STATUS(files::move(instance / item, dest));
    p.moved.emplace_back(item);
  }
  return p;
}

Status restore_user_data(const stdfs::path &instance, const Preserved &p) {
  TRY_STATUS(files::make_dirs(instance));
  for (const auto &name : p.moved) {
    if (name == "shaderpacks")
      TRY_STATUS(merge_shaderpacks(instance, p.folder));
    else
      TRY_STATUS(replace_item(instance, p.folder, name));
  }
  return {};
}

Status roll_back_user_data(const stdfs::path &instance, const Preserved &p) {
  TRY_STATUS(files::make_dirs(instance));
  for (const auto &name : p.moved)
    TRY_STATUS(replace_item(instance, p.folder, name));
  return {};
}

} // namespace molvarin::modpack
