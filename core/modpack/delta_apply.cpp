/*
 * Applies a delta package as a list of renames that can be undone. The zip is unpacked into a work
 * folder beside the instance, every step is planned and written to a journal, and only then do the
 * steps run, followed by a done mark. A step's position in the list ties everything together: it
 * names the file or mark set aside for that step, so the journal's order must match the order of
 * running. The undo does not rely on a record of progress but reads from the work folder what each
 * step did. Recovery after a killed run uses the same undo, choosing by whether the done mark or
 * the journal exists.
 */
#include "delta_apply.hpp"

#include <set>
#include <vector>

#include "delta.hpp"
#include "entry_names.hpp"
#include "file_ops.hpp"
#include "support/archive/zip.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"
#include "support/json/json.hpp"
#include "support/strings/text.hpp"
#include "unpack.hpp"

namespace molvarin::modpack {

namespace {

Error with(const std::string &prefix, const std::string &e) { return err(prefix + e); }

struct Paths {
  stdfs::path instance, folder, package, aside, journal, done;
};

// For an instance at /games/main the work folder is /games/.main.molvarin-delta. Sharing the
// parent folder is what lets later moves be renames, and deriving the name from the instance lets
// a later run find what an earlier one left.
Result<Paths> paths_for(const stdfs::path &instance) {
  TRY_ASSIGN(stdfs::path abs, fs::resolve_path(instance));
  std::string name = fs::narrow_path(abs.filename());
  // A root has no last component to build the folder name from.
  if (name.empty()) return err("Cannot apply a delta package to " + fs::path_text(abs) + ": it has no name of its own");
  stdfs::path folder = abs.parent_path() / fs::path_from_utf8("." + name + ".molvarin-delta");
  return Paths{abs, folder, folder / "package", folder / "aside", folder / "journal.json", folder / "done"};
}

// Going through a linked folder would put the renames and deletions wherever the link points,
// possibly on another file system.
Status refuse_links(const Paths &p) {
  for (const stdfs::path *f : {&p.instance, &p.folder, &p.package, &p.aside})
    if (files::is_link(*f))
      return err("Cannot apply or undo a delta package in " + fs::path_text(p.instance) + ": " + fs::path_text(*f) +
                 " is a symbolic link");
  return {};
}

// The values index kOpNames, so both must keep the same order.
enum class Op { Remove, Mkdir, Place };
struct Step {
  Op op;
  std::string path; // relative to the instance, checked
};
// These words are stored in journals and read back by parse_journal after a restart, so the two
// places must agree.
constexpr const char *kOpNames[] = {"remove", "mkdir", "place"};

// Each step becomes a pair, for example
// {"steps":[["remove","mods/a.jar"],["place","mods/b.jar"]]}. The index is not written, since the
// position in the list carries it.
std::string journal_text(const std::vector<Step> &steps) {
  json list = json::array();
  for (const auto &s : steps)
    list.push_back(json::array({kOpNames[static_cast<int>(s.op)], s.path}));
  return to_compact(json{{"steps", list}});
}

// One bad step refuses the whole journal: skipping it would shift the later indices, and the undo
// would pair paths with the wrong set-aside files.
Result<std::vector<Step>> parse_journal(const std::string &text) {
  auto bad = [](const std::string &why) { return err("Invalid delta journal: " + why); };
  auto parsed = parse_json(text);
  if (!parsed.ok()) return bad(parsed.error());
  if (!parsed->is_object() || !parsed->contains("steps") || !(*parsed)["steps"].is_array()) return bad("no steps");
  std::vector<Step> steps;
  for (const auto &s : (*parsed)["steps"]) {
    if (!s.is_array() || s.size() != 2 || !s[0].is_string() || !s[1].is_string()) return bad("a step is no pair");
    // Remove is the starting value, so the chain below only has to reject words other than
    // "remove".
    Step step{Op::Remove, {}};
    std::string op = s[0].get<std::string>();
    if (op == "mkdir")
      step.op = Op::Mkdir;
    else if (op == "place")
      step.op = Op::Place;
    else if (op != "remove")
      return bad("unknown step " + op);
    // Paths are checked again on reading because the undo deletes and moves what they name. An
    // empty one would mean the instance directory itself.
    auto rel = delta_relative_path(s[1].get<std::string>());
    if (!rel.ok() || rel->empty()) return bad("path refused: " + s[1].get<std::string>());
    step.path = *rel;
    steps.push_back(std::move(step));
  }
  return steps;
}

// Names and checksums first, then the space, then the files.
Status extract(const stdfs::path &download, const Paths &p, bool &unreadable) {
  zip::Stage stage = zip::Stage::File;
  auto opened = zip::Archive::open(download, &stage);
  if (!opened.ok()) {
    unreadable = stage != zip::Stage::File;
    return with(unreadable ? "Invalid zip archive: " : "Failed to open zip: ", opened.error());
  }
  zip::Archive archive = std::move(opened).value();
  // Holds pointers into the archive's entries, so archive must outlive the second loop.
  std::vector<std::pair<const zip::Entry *, EntryPath>> kept;
  std::vector<zip::Entry> sized;
  for (const auto &e : archive.entries()) {
    if (Status st = archive.check_entry(e); !st.ok()) {
      unreadable = true;
      return with("Failed to read zip entry: ", st.error());
    }
    auto rel = delta_entry_path(decode_package_name(e.raw_name, e.utf8_flag(), e.unicode_path));
    // A refused name counts as a fault of the archive, like an entry that fails its check.
    if (!rel.ok()) {
      unreadable = true;
      return rel.take_error();
    }
    // Skipped before both lists, so this metadata is neither unpacked nor counted in the space
    // needed.
    if (is_macos_metadata(rel->path)) continue;
    kept.emplace_back(&e, *rel);
    sized.push_back(e);
  }
  // Measured on the folder that holds both the instance and the work folder, and before the first
  // entry is written.
  TRY_STATUS(check_free_space(p.folder.parent_path(), space_needed(sized), "delta package"));
  for (const auto &[e, rel] : kept) {
    stdfs::path target = rel.path.empty() ? p.package : p.package / fs::path_from_utf8(rel.path);
    if (rel.dir) {
      if (Status st = files::make_dirs(target); !st.ok()) return with("Failed to create directory: ", st.error());
      continue;
    }
    if (Status st = files::make_dirs(target.parent_path()); !st.ok())
      return with("Failed to create parent directory: ", st.error());
    Status st = archive.extract_to(*e, target, &stage, /*refuse_link=*/true);
    if (!st.ok()) {
      unreadable = stage != zip::Stage::File;
      return with(unreadable ? "Failed to extract zip entry: " : "Failed to create extracted file: ", st.error());
    }
  }
  return {};
}

// A version that is missing or blank on either side is not compared. Otherwise the trimmed texts
// must be identical: from_version " 1.4 " fits installed "1.4", but "v1.4" does not.
Status check_versions(const stdfs::path &package, const std::optional<std::string> &installed,
                      const std::string &modpack_version) {
  stdfs::path file = package / "delta_manifest.json";
  if (!files::present(file)) return {};
  auto text = fs::read_file(file);
  if (!text.ok()) return with("Failed to read delta_manifest.json: ", text.error());
  TRY_ASSIGN(DeltaManifest m, parse_delta_manifest(*text));
  std::string have(text::trim(installed.value_or("")));
  std::string from_v(text::trim(m.from_version.value_or("")));
  if (!have.empty() && !from_v.empty() && have != from_v)
    return err("Delta from_version mismatch. expected=" + have + ", actual=" + from_v);
  std::string target(text::trim(modpack_version));
  std::string to_v(text::trim(m.to_modpack_id.value_or("")));
  if (!target.empty() && !to_v.empty() && target != to_v)
    return err("Delta to_modpack_id mismatch. expected=" + target + ", actual=" + to_v);
  return {};
}

// Every step, worked out before the first one runs: removals, then for each
// file the folders above it and the file itself.
Result<std::vector<Step>> plan(const stdfs::path &package) {
  // Removals go in first, so a path that is both removed and shipped is set aside by its Remove
  // step and filled by its later Place step. Any error here comes before the instance is touched.
  std::vector<Step> steps;
  stdfs::path list = package / "delete_list.txt";
  if (files::present(list)) {
    auto content = fs::read_file(list);
    if (!content.ok()) return with("Failed to read delete_list.txt: ", content.error());
    std::string text = decode_delete_list(*content);
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      std::string_view line = text::trim(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.empty() || line[0] == '#') continue;
      TRY_ASSIGN(std::string rel, delta_relative_path(line));
      // A line naming the instance directory itself ("." and the like) would wipe the player's worlds.
      if (!rel.empty()) steps.push_back({Op::Remove, rel});
    }
  }
  stdfs::path root = package / "files";
  // Required even for a package that only removes files.
  if (!files::present(root)) return err("Delta package does not contain files/ directory");
  // Remembers which folders already have a Mkdir step, so files sharing a folder do not repeat it.
  std::set<std::string> folders;
  std::error_code ec;
  stdfs::recursive_directory_iterator it(root, ec), end;
  if (ec) return with("Failed to walk delta files: ", fs::os_error_text(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return with("Failed to walk delta files: ", fs::os_error_text(ec));
    // Folders and other kinds of entry get no step of their own, so an empty folder in the package
    // is not created.
    if (fs::entry_kind(it->path()) != fs::EntryKind::File) continue;
    stdfs::path rel = it->path().lexically_relative(root);
    if (rel.empty()) return err("Failed to resolve delta relative path: " + fs::path_text(it->path()));
    auto generic = rel.generic_u8string();
    TRY_ASSIGN(std::string checked, delta_relative_path(std::string(generic.begin(), generic.end())));
    // For "a/b/c.txt" this adds Mkdir "a", then Mkdir "a/b", and Place follows. A later
    // "a/b/d.txt" adds only its Place. Parents always come before their children, as run_step
    // makes one level at a time.
    for (size_t at = checked.find('/'); at != std::string::npos; at = checked.find('/', at + 1))
      if (folders.insert(checked.substr(0, at)).second) steps.push_back({Op::Mkdir, checked.substr(0, at)});
    steps.push_back({Op::Place, checked});
  }
  // An error while advancing ends the walk by making the iterator equal to end, so it has to be
  // looked for here as well.
  if (ec) return with("Failed to walk delta files: ", fs::os_error_text(ec));
  return steps;
}

// Step 3 uses aside/3. Numbers keep files with the same name from different folders apart and need
// no subfolders.
stdfs::path aside_of(const Paths &p, size_t i) { return p.aside / std::to_string(i); }

// Each step leaves a trace that undo_steps can read: a file or mark under its index, or a file
// gone from the package.
Status run_step(const Paths &p, size_t i, const Step &s) {
  stdfs::path target = p.instance / fs::path_from_utf8(s.path);
  switch (s.op) {
  case Op::Remove:
    // As before: a removal that fails is not an error.
    if (files::present(target)) (void)files::move(target, aside_of(p, i));
    return {};
  case Op::Mkdir: {
    std::error_code ec;
    // A folder that already exists leaves no mark, so the undo will not remove it.
    if (stdfs::is_directory(target, ec)) return {};
    if (files::present(target))
      return with("Failed to create destination directory: ", fs::path_text(target) + ": " + fs::os_error_text(EEXIST));
    // The mark first: the undo removes only a folder this step made.
    if (Status st = fs::create_empty(aside_of(p, i)); !st.ok())
      return with("Failed to create destination directory: ", st.error());
    stdfs::create_directory(target, ec);
    if (ec) return with("Failed to create destination directory: ", fs::os_error_text(ec));
    return {};
  }
  case Op::Place: {
    const char *prefix = "Failed to copy delta file to install dir: ";
    // A folder is never replaced by a file; the step fails instead.
    if (fs::entry_kind(target) == fs::EntryKind::Directory)
      return with(prefix, fs::path_text(target) + ": " + fs::os_error_text(EISDIR));
    // The old file moves aside before the new one moves in. If the run stops between the two, the
    // new file is still in the package, so the undo only has to put the old one back.
    if (files::present(target))
      if (Status st = files::move(target, aside_of(p, i)); !st.ok()) return with(prefix, st.error());
    if (Status st = files::move(p.package / "files" / s.path, target); !st.ok()) return with(prefix, st.error());
    return {};
  }
  }
  return {};
}

// Undoes steps [0, count) in reverse; every step is tried, the first failure reported.
Status undo_steps(const Paths &p, const std::vector<Step> &steps, size_t count) {
  Status first;
  auto keep = [&](Status st) {
    if (!st.ok() && first.ok()) first = st;
  };
  // Visits count-1 down to 0, and nothing when count is 0. Going backwards takes placed files out
  // before the folders made for them.
  for (size_t i = count; i-- > 0;) {
    const Step &s = steps[i];
    stdfs::path target = p.instance / s.path, aside = aside_of(p, i);
    if (s.op == Op::Mkdir) {
      // No mark means the folder was there before, or the step never ran.
      if (!files::present(aside)) continue;
      std::error_code ec;
      // Removes only an empty folder, so one that has gained other files is kept and reported. A
      // missing folder is accepted, since the run may have stopped between the mark and the
      // creation.
      stdfs::remove(target, ec);
      if (ec && ec != std::errc::no_such_file_or_directory) keep(err(fs::os_error_text(ec)));
      if (!ec || ec == std::errc::no_such_file_or_directory) keep(files::remove_all(aside));
      continue;
    }
    // A placed file is known by its absence from the package.
    if (s.op == Op::Place && !files::present(p.package / "files" / s.path) && files::present(target))
      keep(files::remove_all(target));
    if (files::present(aside)) {
      // Something still occupies the path, so the set-aside file stays where it is and the clash
      // is reported rather than overwritten.
      if (files::present(target)) {
        keep(err(fs::path_text(target) + ": " + fs::os_error_text(EEXIST)));
        continue;
      }
      keep(files::move(aside, target));
    }
  }
  return first;
}

// The work folder goes only after every step was undone without error; until then it may hold the
// only copy of a set-aside file.
Status undo_and_clear(const Paths &p, const std::vector<Step> &steps, size_t count) {
  TRY_STATUS(undo_steps(p, steps, count));
  return files::remove_all(p.folder);
}

} // namespace

Status apply_delta_package(const DeltaApply &req, bool &unreadable) {
  unreadable = false;
  TRY_ASSIGN(Paths p, paths_for(req.instance));
  TRY_STATUS(refuse_links(p));
  // Leftovers must be settled before the same folder is used again, or old set-aside files would
  // mix with the new run's numbers.
  if (auto earlier = recover_interrupted_delta(p.instance); !earlier.ok())
    return with("Failed to clean previous delta extraction: ", earlier.error());
  if (Status st = files::make_dirs(p.package); !st.ok())
    return with("Failed to prepare extraction directory: ", st.error());
  if (Status st = files::make_dirs(p.aside); !st.ok())
    return with("Failed to prepare extraction directory: ", st.error());
  // Until the journal exists the instance is untouched: a failure only clears the folder.
  auto abandon = [&](Error e) {
    (void)files::remove_all(p.folder);
    return e;
  };
  if (Status st = extract(req.download, p, unreadable); !st.ok()) return abandon(st.take_error());
  if (Status st = check_versions(p.package, req.installed_version, req.modpack_version); !st.ok())
    return abandon(st.take_error());
  auto steps = plan(p.package);
  if (!steps.ok()) return abandon(steps.take_error());
  // Journal and folder are both written out before the first rename, so that a stop during the
  // steps finds a complete list to undo.
  if (Status st = fs::write_file_atomic(p.journal, journal_text(*steps)); !st.ok()) return abandon(st.take_error());
  if (Status st = fs::sync_dir(p.folder); !st.ok()) return abandon(st.take_error());
  if (req.hook) req.hook(DeltaPoint::Journaled);

  auto roll_back = [&](size_t count, const std::string &why) -> Error {
    if (Status undone = undo_and_clear(p, *steps, count); !undone.ok())
      return err(why + " / Failed to roll the delta package back: " + undone.error() + ". Its files are kept at " +
                 fs::path_text(p.folder));
    return err(why);
  };
  for (size_t i = 0; i < steps->size(); i++) {
    // The failed step is counted too, because it may be half done: a Place can have moved the old
    // file aside and then failed to bring in the new one.
    if (Status st = run_step(p, i, (*steps)[i]); !st.ok()) return roll_back(i + 1, st.error());
    if (req.hook) req.hook(DeltaPoint::Step);
  }
  // This mark turns the run from one to be rolled back into one that is complete, so it comes
  // after the last step and is flushed to disk. If it cannot be made, all steps are undone.
  if (Status st = fs::create_empty(p.done, /*flush_to_disk=*/true); !st.ok())
    return roll_back(steps->size(), st.error());
  (void)fs::sync_dir(p.folder);
  if (req.hook) req.hook(DeltaPoint::Done);
  (void)files::remove_all(p.folder);
  return {};
}

Result<std::optional<std::string>> recover_interrupted_delta(const stdfs::path &instance) {
  TRY_ASSIGN(Paths p, paths_for(instance));
  // With no work folder there is nothing to settle, so the link check below is not reached.
  if (!files::present(p.folder)) return std::optional<std::string>();
  TRY_STATUS(refuse_links(p));
  std::string head = "Recovered an interrupted delta package in " + fs::path_text(p.instance) + ": ";
  // Asked before the journal, because both exist after the last step and the journal alone would
  // cause a finished package to be rolled back.
  if (files::present(p.done)) {
    TRY_STATUS(files::remove_all(p.folder));
    return std::optional<std::string>(head + "it was applied whole; cleared its folder");
  }
  if (files::present(p.journal)) {
    TRY_ASSIGN(std::string text, fs::read_file(p.journal));
    TRY_ASSIGN(std::vector<Step> steps, parse_journal(text));
    // How far the run got is unknown, so all steps are passed. One that never ran changes nothing:
    // it has no set-aside entry, and a file not yet placed is still in the package.
    TRY_STATUS(undo_and_clear(p, steps, steps.size()));
    return std::optional<std::string>(head + "rolled it back; the instance is as it was before");
  }
  // Without a journal no step had begun, so only unpacked files need deleting.
  TRY_STATUS(files::remove_all(p.folder));
  return std::optional<std::string>(head + "removed its unfinished extraction; the instance was not changed");
}

} // namespace molvarin::modpack
