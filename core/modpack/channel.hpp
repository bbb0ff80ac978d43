// Release channels: which one a command means, whether it may be used, and
// where its instance directory and manifest lie.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/settings.hpp"
#include "support/errors/page_errors.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

enum class Channel { Stable, Beta, Event };

// "stable", "beta", "event".
const char *channel_name(Channel c);

// The requested text (the command's argument, else the stored channel, else
// "stable"), lower-cased; exactly "event" or "beta" pick those, anything else stable.
Channel resolve_channel(const std::optional<std::string> &requested, const store::LauncherConfig &config);
Channel channel_from_text(std::string_view text);

inline constexpr const char *kBetaNeedsLink = "Beta modpack requires web app link";
// Beta only while the web-app account is linked.
Status check_beta_gate(Channel c, const store::LauncherConfig &config);
// Both of the above, as every channel-using command starts.
Result<Channel> resolve_gated_channel(const std::optional<std::string> &requested, const store::LauncherConfig &config);

inline constexpr const char *kInstallPathNotSet = page_errors::kInstallPathNotSet;
// The channel's instance directory from install_path, or "Install path not set".
Result<stdfs::path> instance_dir(const store::LauncherConfig &config, Channel c);
// The same as the folder the system reaches (links and ".." resolved once, so
// that every step of a command works on that one folder); a link that leads
// nowhere is an error naming it.
Result<stdfs::path> resolved_instance_dir(const store::LauncherConfig &config, Channel c);
// Pure rule: stable is the path itself; beta and event are siblings named after
// its last component ("main" when there is none) plus "-beta" / "-event",
// formed against "." when the path has no parent (a root).
stdfs::path instance_dir_for(const stdfs::path &install_path, Channel c);

// "/modpacks/molvarin-launcher/manifest[-beta|-event]/manifest.json"
const char *manifest_path(Channel c);
// Storage endpoint joined with manifest_path.
std::string manifest_url(Channel c);

// The settings field recording the version installed in the channel.
const std::optional<std::string> &installed_version(const store::LauncherConfig &config, Channel c);
std::optional<std::string> &installed_version(store::LauncherConfig &config, Channel c);

} // namespace molvarin::modpack
