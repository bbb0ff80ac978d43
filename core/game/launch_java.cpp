/*
 * Chooses the Java executable for a launch and remembers the choice. The channel decides where the
 * candidate comes from; a probe of its major version then decides whether it is used or a runtime
 * is provisioned under the instance folder. The final path goes both into the caller's config and
 * into the stored settings.
 */
#include "game/launch_java.hpp"

#include "install/java.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"

namespace molvarin::game {

namespace stdfs = std::filesystem;

using install::find_modpack_java;
using install::probe_java_major;
using install::provision_java_runtime;

Result<stdfs::path> select_launch_java(store::LauncherConfig &config, bool event_channel, const stdfs::path &instance,
                                       uint32_t required) {
  std::optional<stdfs::path> candidate;
  if (event_channel) {
    // The first source present wins. An event path that proves too old leads to provisioning, not
    // to a try of the shipped or general Java.
    if (config.java_path_event)
      candidate = fs::path_from_utf8(*config.java_path_event);
    else if (auto shipped = find_modpack_java(instance))
      candidate = *shipped;
    else if (config.java_path)
      candidate = fs::path_from_utf8(*config.java_path);
  } else if (config.java_path) {
    candidate = fs::path_from_utf8(*config.java_path);
  }

  stdfs::path chosen;
  std::optional<uint32_t> found = candidate ? probe_java_major(*candidate) : std::nullopt;
  if (candidate && found && *found >= required) {
    chosen = *candidate;
  } else {
    auto provisioned = provision_java_runtime(instance, required);
    if (!provisioned.ok())
      return err(page_errors::kJavaInstallFailed + std::to_string(required) + ": " + provisioned.error());
    chosen = *provisioned;
  }

  std::string text = fs::path_text(chosen);
  auto &slot = event_channel ? config.java_path_event : config.java_path;
  // An unset slot also differs from text, so a Java found without a setting is saved. An event
  // launch that borrowed the general path thereby gets its own entry.
  if (slot != text) {
    slot = text;
    // Only the Java member is written, over the settings as they are now.
    TRY_STATUS(store::update_settings(
        [&](store::LauncherConfig &current) { (event_channel ? current.java_path_event : current.java_path) = text; }));
  }
  return chosen;
}

} // namespace molvarin::game
