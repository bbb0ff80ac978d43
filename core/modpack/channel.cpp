/*
 * Turns a requested or configured name into a channel, and a channel into its instance directory,
 * manifest address and version field in the settings. A name that is not recognised means stable
 * and is no error. Stable lives in the install path itself, while beta and event live in sibling
 * directories beside it. Only beta is gated, by web_linked.
 */
#include "channel.hpp"

#include <vector>

#include "support/endpoints/endpoints.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {

// The names returned here are ones channel_from_text reads back to the same channel.
const char *channel_name(Channel c) {
  switch (c) {
  case Channel::Beta:
    return "beta";
  case Channel::Event:
    return "event";
  case Channel::Stable:
    break;
  }
  return "stable";
}

Channel channel_from_text(std::string_view text) {
  std::string lower = text::unicode_lower(text);
  if (lower == "event") return Channel::Event;
  if (lower == "beta") return Channel::Beta;
  return Channel::Stable;
}

// A requested name decides even when it is unknown: "foo" gives stable although the settings say
// beta.
Channel resolve_channel(const std::optional<std::string> &requested, const store::LauncherConfig &config) {
  if (requested) return channel_from_text(*requested);
  if (config.modpack_channel) return channel_from_text(*config.modpack_channel);
  return Channel::Stable;
}

Status check_beta_gate(Channel c, const store::LauncherConfig &config) {
  if (c == Channel::Beta && config.web_linked != true) return err(kBetaNeedsLink);
  return {};
}

Result<Channel> resolve_gated_channel(const std::optional<std::string> &requested,
                                      const store::LauncherConfig &config) {
  Channel c = resolve_channel(requested, config);
  // Checked after resolving, so a beta that comes from the settings is gated like one that was
  // asked for.
  TRY_STATUS(check_beta_gate(c, config));
  return c;
}

namespace {

enum class Kind { Prefix, Root, Current, Up, Normal };
struct Component {
  Kind kind;
  stdfs::path part;
};

// Components as a path is read: repeated and trailing separators and inner "."
// dropped, a leading "." kept.
std::vector<Component> components(const stdfs::path &p) {
  // "/srv/main/" becomes Root, Normal, Normal: the empty last element is dropped, so the last
  // component is "main" and not "".
  std::vector<Component> out;
  bool first = true;
  for (const auto &el : p) {
    const auto &native = el.native();
    if (first && p.has_root_name() && el == p.root_name()) {
      out.push_back({Kind::Prefix, el});
    } else if (p.has_root_directory() && out.size() <= 1 && el == p.root_directory() &&
               (out.empty() || out.back().kind == Kind::Prefix)) {
      out.push_back({Kind::Root, el});
    } else if (native.empty()) {
      // trailing separator
    } else if (el == ".") {
      if (first) out.push_back({Kind::Current, el});
    } else if (el == "..") {
      out.push_back({Kind::Up, el});
    } else {
      out.push_back({Kind::Normal, el});
    }
    first = false;
  }
  return out;
}

} // namespace

// For beta, "/games/main" gives "/games/main-beta". The name "main" stands in when the path does
// not end in a normal, valid UTF-8 component.
stdfs::path instance_dir_for(const stdfs::path &install_path, Channel c) {
  if (c == Channel::Stable) return install_path;
  auto parts = components(install_path);
  std::string name = "main";
  if (!parts.empty() && parts.back().kind == Kind::Normal) {
    std::string last = fs::narrow_path(parts.back().part);
    if (!last.empty() && fs::is_valid_utf8(last)) name = last;
  }
  std::string sibling = name + (c == Channel::Beta ? "-beta" : "-event");
  // An empty path or a bare root has no last component to replace, so "/" gives "./main-beta" for
  // beta, relative to the working directory.
  bool has_parent = !parts.empty() && parts.back().kind != Kind::Prefix && parts.back().kind != Kind::Root;
  if (!has_parent) return stdfs::path(".") / fs::path_from_utf8(sibling);
  stdfs::path parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    parent /= parts[i].part;
  return parent / fs::path_from_utf8(sibling);
}

Result<stdfs::path> instance_dir(const store::LauncherConfig &config, Channel c) {
  if (!config.install_path) return err(kInstallPathNotSet);
  return instance_dir_for(fs::path_from_utf8(*config.install_path), c);
}

Result<stdfs::path> resolved_instance_dir(const store::LauncherConfig &config, Channel c) {
  TRY_ASSIGN(stdfs::path dir, instance_dir(config, c));
  return fs::resolve_path(dir);
}

const char *manifest_path(Channel c) {
  switch (c) {
  case Channel::Beta:
    return "/modpacks/molvarin-launcher/manifest-beta/manifest.json";
  case Channel::Event:
    return "/modpacks/molvarin-launcher/manifest-event/manifest.json";
  case Channel::Stable:
    break;
  }
  return "/modpacks/molvarin-launcher/manifest/manifest.json";
}

std::string manifest_url(Channel c) { return endpoint(Endpoint::StorageUrl) + manifest_path(c); }

namespace {
// One switch serves reading and writing: the result is const when Config is. It refers into
// config, so it must not outlive it.
template <class Config> auto &version_field(Config &config, Channel c) {
  switch (c) {
  case Channel::Beta:
    return config.modpack_version_beta;
  case Channel::Event:
    return config.modpack_version_event;
  case Channel::Stable:
    break;
  }
  return config.modpack_version;
}
} // namespace

const std::optional<std::string> &installed_version(const store::LauncherConfig &config, Channel c) {
  return version_field(config, c);
}
std::optional<std::string> &installed_version(store::LauncherConfig &config, Channel c) {
  return version_field(config, c);
}

} // namespace molvarin::modpack
