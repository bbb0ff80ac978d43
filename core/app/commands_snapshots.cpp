// The world backup commands of the settings page.
#include <chrono>
#include <mutex>

#include "game/process.hpp"
#include "install/busy_instances.hpp"
#include "modpack/channel.hpp"
#include "registry.hpp"
#include "snapshots/world_backups.hpp"
#include "store/settings.hpp"

namespace molvarin::app {

namespace {

// Turns the optional channel of a call into the instance a backup works on. The settings are
// loaded once and used for the channel gate, the folder and the installed version, so the three
// agree with each other. A failure in the settings, the channel or the folder is returned as it
// is.
Result<snapshots::Target> target_of(const std::optional<std::string> &requested) {
  TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
  TRY_ASSIGN(modpack::Channel channel, modpack::resolve_gated_channel(requested, config));
  TRY_ASSIGN(std::filesystem::path instance, modpack::instance_dir(config, channel));
  return snapshots::Target{instance, modpack::channel_name(channel), modpack::installed_version(config, channel)};
}

// "world-backup-progress" {"world", "stage": "backup" | "restore", "done", "total"},
// about ten a second and always the last one.
snapshots::Progress progress_events(Host &host, const std::string &world, const char *stage) {
  // Shared so that copies of the callback throttle against one time. It starts at the clock's
  // epoch, so the first call normally passes the interval test.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  // The world name is copied, but stage is kept as a bare pointer: callers must pass text that
  // outlives the callback, such as a literal. The host is held by reference.
  return [&host, world, stage, last](uint64_t done, uint64_t total) {
    auto now = std::chrono::steady_clock::now();
    // With done below total, calls at 0, 40 and 120 ms send the first and the third. When done
    // reaches total the test is skipped, so the final event goes out however soon it follows.
    if (done < total && now - *last < std::chrono::milliseconds(100)) return;
    *last = now;
    json payload{{"world", world}, {"stage", stage}, {"done", done}, {"total", total}};
    (void)host.emit("world-backup-progress", payload);
  };
}

} // namespace

// Besides filling the table this installs the game probe, so the backups depend on it having run.
// The probe passes no sidecar and captures nothing, so it does not tie them to a context.
void add_snapshot_commands(Registry &r) {
  // The backups look at the game process through the game module's own check:
  // the PID lock, or a Java naming one of our instances as its game folder.
  snapshots::set_game_probe([] { return game::running_game_pid(nullptr).has_value(); });

  r.add({"list_world_snapshots", Runs::Async, [](const Args &a, Context &) -> Result<Value> {
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           TRY_ASSIGN(snapshots::Target t, target_of(channel));
           return snapshots::list_worlds(t);
         }});
  r.add({"snapshot_world", Runs::Async, [](const Args &a, Context &c) -> Result<Value> {
           TRY_ASSIGN(std::string world, a.req_string("world"));
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           TRY_ASSIGN(snapshots::Target t, target_of(channel));
           snapshots::JobOptions options;
           options.progress = progress_events(c.host, world, "backup");
           TRY_ASSIGN(snapshots::SnapshotOutcome o,
                      snapshots::back_up_world(t, world, snapshots::Reason::Manual, options));
           // Lack of space comes back as a successful outcome with taken unset, and becomes an
           // error here. The sizes are rounded down to whole MiB: 1610612736 bytes read as 1536,
           // and anything under 1048576 reads as 0.
           if (!o.taken)
             return err("Not enough free space for a world backup: it needs " +
                        std::to_string(o.needed_bytes / (1024 * 1024)) + " MiB, " +
                        std::to_string(o.free_bytes / (1024 * 1024)) + " MiB are free");
           return snapshots::record_json(o.snapshot);
         }});
  r.add({"restore_world_snapshot", Runs::Async, [](const Args &a, Context &c) -> Result<Value> {
           TRY_ASSIGN(std::string world, a.req_string("world"));
           TRY_ASSIGN(std::string snapshot, a.req_string("snapshot"));
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           TRY_ASSIGN(snapshots::Target t, target_of(channel));
           // No launch or install starts on the instance while its world is replaced.
           TRY_ASSIGN(install::InstallClaim claim, install::claim_for_install(t.instance));
           // The claim is a local of the handler, so it lives through the whole restore and ends
           // on every return, errors included. In a narrower scope it would end before the world
           // is replaced.
           snapshots::JobOptions options;
           options.progress = progress_events(c.host, world, "restore");
           TRY_ASSIGN(auto safety, snapshots::restore_world(t, world, snapshot, options));
           Value out;
           out["restored"] = snapshot;
           // The member is present in every successful answer, and null when the restore gave back
           // no safety snapshot.
           out["safetySnapshot"] = safety ? Value(snapshots::record_json(*safety)) : Value(nullptr);
           return out;
         }});
  r.add({"delete_world_snapshot", Runs::Async, [](const Args &a, Context &) -> Result<Value> {
           // Decoding stops at the first bad argument, so a call without world and snapshot
           // reports only world.
           TRY_ASSIGN(std::string world, a.req_string("world"));
           TRY_ASSIGN(std::string snapshot, a.req_string("snapshot"));
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           TRY_ASSIGN(snapshots::Target t, target_of(channel));
           TRY_STATUS(snapshots::delete_world_snapshot(t, world, snapshot));
           return Value(nullptr);
         }});
  r.add({"get_world_backup_settings", Runs::Sync, [](const Args &, Context &) -> Result<Value> {
           TRY_ASSIGN(snapshots::BackupSettings s, snapshots::load_backup_settings());
           return snapshots::backup_settings_json(s);
         }});
  r.add({"save_world_backup_settings", Runs::Sync, [](const Args &a, Context &) -> Result<Value> {
           TRY_ASSIGN(bool on_exit, a.req_bool("snapshotOnExit"));
           TRY_ASSIGN(uint32_t keep, a.req_u32("keepUpdateSnapshots"));
           // A value above the maximum is refused, not clamped; the maximum itself and 0 pass. The
           // text copies the form of Args::reject, so the page sees range and type errors alike.
           if (keep > snapshots::kMaxKeepUpdates)
             return err("invalid args `keepUpdateSnapshots` for command `save_world_backup_settings`: at most " +
                        std::to_string(snapshots::kMaxKeepUpdates));
           // Both settings are required above and saved together; there is no partial update. The
           // braces fill the record by position, so the order has to follow its fields.
           TRY_STATUS(snapshots::save_backup_settings({on_exit, keep}));
           return Value("World backup settings saved");
         }});
}

} // namespace molvarin::app
