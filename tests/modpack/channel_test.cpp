/*
 * Pins down how a channel is picked from an argument and the stored config, and what then follows
 * from it. The choice passes a gate that ties beta to a linked web app, and the resulting channel
 * selects an instance directory, a manifest address and a version field in the config. Most checks
 * are tables of input and expected result run through one loop, on configs built in memory, so no
 * order of calls matters between tests.
 */
#include "modpack/channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/files/fs.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::modpack {
namespace {

// Sets just the two fields that resolution and the gate are tested with; nullopt stands for a
// value that was never stored.
store::LauncherConfig config_with(std::optional<std::string> stored, std::optional<bool> linked = std::nullopt) {
  store::LauncherConfig c;
  c.modpack_channel = std::move(stored);
  c.web_linked = linked;
  return c;
}

// The argument comes first, then the stored channel, then stable. Letter case is ignored but
// nothing is trimmed, so "BETA" gives beta while " beta" is an unknown name and falls back to
// stable.
TEST(Channel, Resolution) {
  struct Case {
    std::optional<std::string> arg, stored;
    Channel want;
  } cases[] = {
      {"BETA", std::nullopt, Channel::Beta},
      {"Event", std::nullopt, Channel::Event},
      {"event", "beta", Channel::Event},
      {" beta", std::nullopt, Channel::Stable},
      {"beta ", std::nullopt, Channel::Stable},
      {"", "beta", Channel::Stable}, // an empty argument still wins over the stored channel
      {"nightly", std::nullopt, Channel::Stable},
      {"\uFF42\uFF45\uFF54\uFF41", std::nullopt, Channel::Stable}, // full-width letters stay themselves
      {std::nullopt, "Beta", Channel::Beta},
      {std::nullopt, "EVENT", Channel::Event},
      {std::nullopt, std::nullopt, Channel::Stable},
  };
  for (const auto &c : cases)
    EXPECT_EQ(resolve_channel(c.arg, config_with(c.stored)), c.want)
        << c.arg.value_or("<none>") << " / " << c.stored.value_or("<none>");
}

TEST(Channel, Names) {
  EXPECT_STREQ(channel_name(Channel::Stable), "stable");
  EXPECT_STREQ(channel_name(Channel::Beta), "beta");
  EXPECT_STREQ(channel_name(Channel::Event), "event");
}

// Beta needs web_linked to be true; an unset value counts like false. The other channels pass
// whatever the link state is.
TEST(Channel, BetaGate) {
  struct Case {
    std::optional<bool> linked;
    Channel channel;
    bool allowed;
  } cases[] = {
      {true, Channel::Beta, true},          {false, Channel::Beta, false},  {std::nullopt, Channel::Beta, false},
      {std::nullopt, Channel::Event, true}, {false, Channel::Stable, true},
  };
  for (const auto &c : cases) {
    auto s = check_beta_gate(c.channel, config_with(std::nullopt, c.linked));
    EXPECT_EQ(s.ok(), c.allowed);
    if (!s.ok()) { EXPECT_EQ(s.error(), "Beta modpack requires web app link"); }
  }
  // Resolution and gate in one call: "BETA" is first recognised as beta and then refused, not
  // turned into stable.
  auto r = resolve_gated_channel("BETA", config_with(std::nullopt, false));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Beta modpack requires web app link");
}

// Stable keeps the path exactly as written. Beta and event add a suffix to the last real component
// of the cleaned path, so "/games//pack" gives "/games/pack-beta". Where no name is left, as in
// "/games/..", "main" takes its place, and "." stands in for a missing parent when the path is
// empty or a root.
TEST(Channel, InstanceDirectories) {
  struct Case {
    std::string install;
    std::string stable, beta, event;
  } cases[] = {
      {"/games/pack", "/games/pack", "/games/pack-beta", "/games/pack-event"},
      {"/games/pack/", "/games/pack/", "/games/pack-beta", "/games/pack-event"},
      {"/games//pack", "/games//pack", "/games/pack-beta", "/games/pack-event"},
      {"/games/./pack/.", "/games/./pack/.", "/games/pack-beta", "/games/pack-event"},
      {"pack", "pack", "pack-beta", "pack-event"},
      {"/", "/", "./main-beta", "./main-event"}, // a root has no parent
      {"", "", "./main-beta", "./main-event"},
      {"/games/..", "/games/..", "/games/main-beta", "/games/main-event"},
      {"/games/\u30d1\u30c3\u30af", "/games/\u30d1\u30c3\u30af", "/games/\u30d1\u30c3\u30af-beta",
       "/games/\u30d1\u30c3\u30af-event"},
  };
  // As UTF-8 text with forward slashes: Windows joins with a backslash, and
  // its narrow strings are no UTF-8.
  auto text = [](const std::filesystem::path &p) {
    // Copied byte by byte because u8string returns a char8_t string from C++20 on, which does not
    // convert to std::string.
    auto s = p.u8string();
    std::string t(s.begin(), s.end());
    if (std::filesystem::path::preferred_separator == '\\') std::replace(t.begin(), t.end(), '\\', '/');
    return t;
  };
  for (const auto &c : cases) {
    auto in = fs::path_from_utf8(c.install);
    EXPECT_EQ(text(instance_dir_for(in, Channel::Stable)), c.stable) << c.install;
    EXPECT_EQ(text(instance_dir_for(in, Channel::Beta)), c.beta) << c.install;
    EXPECT_EQ(text(instance_dir_for(in, Channel::Event)), c.event) << c.install;
  }
}

TEST(Channel, InstanceDirNeedsInstallPath) {
  store::LauncherConfig c;
  auto r = instance_dir(c, Channel::Stable);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Install path not set");
  c.install_path = "/srv/pack";
  ASSERT_TRUE(instance_dir(c, Channel::Event).ok());
  EXPECT_EQ(*instance_dir(c, Channel::Event), "/srv/pack-event");
}

TEST(Channel, ManifestUrlsAndInstalledVersions) {
  // Overrides the storage base while this test runs. Only address strings are compared here, so
  // nothing has to listen on that port.
  testing::ScopedEnv storage("MOLVARIN_STORAGE_URL", "http://127.0.0.1:9");
  EXPECT_EQ(manifest_url(Channel::Stable), "http://127.0.0.1:9/modpacks/molvarin-launcher/manifest/manifest.json");
  EXPECT_EQ(manifest_url(Channel::Beta), "http://127.0.0.1:9/modpacks/molvarin-launcher/manifest-beta/manifest.json");
  EXPECT_EQ(manifest_url(Channel::Event), "http://127.0.0.1:9/modpacks/molvarin-launcher/manifest-event/manifest.json");

  store::LauncherConfig c;
  c.modpack_version = "1";
  c.modpack_version_beta = "2";
  c.modpack_version_event = "3";
  EXPECT_EQ(installed_version(c, Channel::Stable), "1");
  EXPECT_EQ(installed_version(c, Channel::Beta), "2");
  EXPECT_EQ(installed_version(c, Channel::Event), "3");
  // installed_version returns a reference into the config, so assigning to the result changes the
  // field of that channel.
  installed_version(c, Channel::Beta) = "2b";
  EXPECT_EQ(c.modpack_version_beta, "2b");
}

} // namespace
} // namespace molvarin::modpack
