/*
 * Switches mod jars off and on by renaming them between "mods" and the store folder. The folders
 * themselves are the truth: restore_low_profile works from what it finds in the disabled folder
 * and apply_low_profile from what it finds on both sides, so a run that stopped halfway can be
 * picked up by the next one. Both look at an entry without following links, check its name and
 * refuse a doubtful case before they rename anything over it.
 */
#include "low_profile.hpp"

#include <optional>
#include <system_error>

#include "store/log.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {
namespace {

// What lstat reports: a link is neither a file nor a folder here.
std::optional<stdfs::file_status> entry_status(const stdfs::path &p) {
  // An entry whose status cannot be read, for example for lack of permission, counts as absent,
  // the same as one that does not exist.
  std::error_code ec;
  auto st = stdfs::symlink_status(p, ec);
  if (ec || !stdfs::exists(st)) return std::nullopt;
  return st;
}

// A rename replaces an existing file at the target, so both callers first make sure that nothing
// is there.
Status move_entry(const stdfs::path &from, const stdfs::path &to) {
  std::error_code ec;
  stdfs::rename(from, to, ec);
  if (ec) return err(fs::os_error_text(ec));
  return {};
}

} // namespace

stdfs::path low_profile_store_dir(const stdfs::path &instance_dir) {
  return instance_dir / ".launcher" / "disabled_mods" / "low_profile";
}
// The jars have a folder of their own because restore_low_profile refuses any name that is not a
// jar; "state.json" among them would stop it.
stdfs::path low_profile_disabled_dir(const stdfs::path &instance_dir) {
  return low_profile_store_dir(instance_dir) / "mods";
}
stdfs::path low_profile_state_path(const stdfs::path &instance_dir) {
  return low_profile_store_dir(instance_dir) / "state.json";
}

Status check_low_profile_jar_name(std::string_view name) {
  std::string_view t = text::trim(name);
  // The test runs on the trimmed name, so " Foo.JAR " passes and "lib/foo.jar" does not. The
  // trimmed form is not handed back: a caller that builds a path from manifest text has to trim it
  // too.
  bool ok = !t.empty() && t.find('/') == std::string_view::npos && t.find('\\') == std::string_view::npos && t != "." &&
            t != ".." && text::ends_with_ascii_ci(t, ".jar");
  if (!ok) return err("Invalid low profile mod jar name: " + std::string(name));
  return {};
}

ordered_json low_profile_state_to_json(const LowProfileState &s) {
  ordered_json o = ordered_json::object();
  o["channel"] = s.channel;
  o["modpack_version"] = s.modpack_version;
  o["disabled_mod_jars"] = s.disabled_mod_jars;
  o["updated_at"] = s.updated_at;
  return o;
}

Status restore_low_profile(const stdfs::path &instance_dir) {
  stdfs::path disabled = low_profile_disabled_dir(instance_dir);
  // Returns before "mods" is created, so an instance that never used the mode is left untouched.
  if (!entry_status(disabled)) return {};

  stdfs::path mods = instance_dir / "mods";
  if (auto s = fs::create_dirs(mods); !s.ok()) return err("Failed to create mods directory for restore: " + s.error());

  std::error_code ec;
  stdfs::directory_iterator it(disabled, ec);
  if (ec) return err("Failed to read disabled low profile mods: " + fs::os_error_text(ec));
  // The listing is taken whole first, so moving entries out cannot disturb it.
  std::vector<stdfs::path> entries;
  std::optional<std::string> listing_error;
  // When increment fails it also turns the iterator into the end iterator, so the loop can stop by
  // its own condition with ec set. That is why ec is looked at again after the loop.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // Held back rather than returned, so the jars listed before the error still go back to "mods".
  if (ec) listing_error = "Failed to read disabled mod entry: " + fs::os_error_text(ec);

  // Jars moved before a failure stay in "mods"; a second call lists just those still in the store.
  for (const auto &entry : entries) {
    auto st = entry_status(entry);
    if (!st) return err("Failed to read disabled mod entry: " + fs::os_error_text(ENOENT));
    if (!stdfs::is_regular_file(*st))
      return err("Unexpected non-file entry in low profile disabled directory: " + fs::path_text(entry));
    std::string name = fs::path_text(entry.filename());
    TRY_STATUS(check_low_profile_jar_name(name));
    stdfs::path target = mods / entry.filename();
    // With a.jar in both folders neither copy is chosen: the call ends here and both files stay as
    // they are.
    if (entry_status(target)) return err("Cannot restore low profile mod because mods already contains " + name);
    if (auto s = move_entry(entry, target); !s.ok())
      return err("Failed to restore low profile mod " + name + " to mods directory: " + s.error());
    store::append_launcher_log("Restored low profile mod: " + name);
  }
  if (listing_error) return err(*listing_error);

  // The jars are back by now and the next apply writes a new record, so a state file that cannot
  // be deleted is no failure. The emptied disabled folder stays.
  std::error_code ignored;
  stdfs::remove(low_profile_state_path(instance_dir), ignored);
  return {};
}

Status apply_low_profile(const stdfs::path &instance_dir, Channel channel, const ModpackManifest &manifest,
                         clock::SystemTime now) {
  stdfs::path disabled = low_profile_disabled_dir(instance_dir);
  if (auto s = fs::create_dirs(disabled); !s.ok())
    return err("Failed to create low profile disabled mods directory: " + s.error());

  LowProfileState state;
  state.channel = channel_name(channel);
  state.modpack_version = manifest.modpack_version;
  for (const auto &listed : manifest.launch_profiles.low_profile.disabled_mod_jars) {
    std::string name(text::trim(listed));
    TRY_STATUS(check_low_profile_jar_name(name));
    stdfs::path source = instance_dir / "mods" / fs::path_from_utf8(name);
    stdfs::path target = disabled / fs::path_from_utf8(name);
    // Where the jar lies decides: in both folders or in neither is an error, in the store alone it
    // is recorded, under "mods" alone it is moved. A name listed twice is moved the first time,
    // found in the store the second time, and so recorded twice.
    auto source_st = entry_status(source);
    auto target_st = entry_status(target);
    if (source_st && target_st) return err("Low profile mod exists in both mods and disabled directory: " + name);
    if (target_st) {
      if (!stdfs::is_regular_file(*target_st))
        return err("Low profile disabled path is not a file: " + fs::path_text(target));
      state.disabled_mod_jars.push_back(name); // left disabled by an earlier launch
      continue;
    }
    if (!source_st) return err("Low profile mod listed in manifest but not found under mods: " + name);
    // A link or folder would be refused by the next restore, so it is not moved.
    if (!stdfs::is_regular_file(*source_st))
      return err("Low profile mod path under mods is not a file: " + fs::path_text(source));
    if (auto s = move_entry(source, target); !s.ok())
      return err("Failed to disable low profile mod " + name + ": " + s.error());
    store::append_launcher_log("Disabled low profile mod: " + name);
    state.disabled_mod_jars.push_back(name);
  }
  state.updated_at = clock::rfc3339_local(now);

  // Written after the last move, so a failure above leaves the previous record, or none. Jars
  // already moved can still be restored, since that does not need the record.
  stdfs::path state_path = low_profile_state_path(instance_dir);
  if (auto s = fs::create_dirs(state_path.parent_path()); !s.ok())
    return err("Failed to create low profile state directory: " + s.error());
  // Names and versions come from parsed JSON text, so serialising cannot fail.
  std::string text = to_pretty(low_profile_state_to_json(state));
  if (auto s = fs::write_file_atomic(state_path, text); !s.ok())
    return err("Failed to write low profile state: " + s.error());
  return {};
}

} // namespace molvarin::modpack
