/*
 * Checks the rules that turn launcher settings into launch parameters: which JVM arguments are
 * kept, which resolutions are accepted, what window is requested and how much heap the game gets.
 * The functions are called directly with literal values, and the machine's memory is passed in as
 * a number, so the results do not depend on the computer running the tests.
 */
#include <gtest/gtest.h>

#include "game/launch_rules.hpp"

namespace molvarin::game {
namespace {

TEST(FilterJvmArgs, TakesOutManagedMemoryArguments) {
  auto r = filter_jvm_args(std::string("  -Xmx8G   -XX:+UseG1GC\t-XX:MaxRAMPercentage=70 \n -Dfoo=bar  "));
  EXPECT_EQ(r.kept, (std::vector<std::string>{"-XX:+UseG1GC", "-Dfoo=bar"}));
  EXPECT_EQ(r.removed, (std::vector<std::string>{"-Xmx8G", "-XX:MaxRAMPercentage=70"}));
  EXPECT_EQ(join_words(r.kept), "-XX:+UseG1GC -Dfoo=bar");
}

TEST(FilterJvmArgs, EveryManagedPrefixAnyCase) {
  auto r =
      filter_jvm_args(std::string("-XMS1g -xx:maxheapsize=1 -XX:InitialHeapSize=2 -XX:MaxRAM=3 "
                                  "-XX:InitialRAMPercentage=4 -XX:MinRAMPercentage=5 -XX:MaxRAMFraction=2 -Xss2m"));
  // The six memory options go whatever their case. MaxRAMFraction stays, so the MaxRAM rule must
  // not match on the bare name, which is also the start of this one.
  EXPECT_EQ(r.removed.size(), 6u);
  EXPECT_EQ(r.kept, (std::vector<std::string>{"-XX:MaxRAMFraction=2", "-Xss2m"}));
}

TEST(FilterJvmArgs, UnicodeSpacesSeparateAndNothingGivesEmpty) {
  auto r = filter_jvm_args(std::string("-Da=1\u3000-Db=2\u00a0-Xmx1G"));
  EXPECT_EQ(r.kept, (std::vector<std::string>{"-Da=1", "-Db=2"}));
  EXPECT_EQ(r.removed, (std::vector<std::string>{"-Xmx1G"}));
  EXPECT_TRUE(filter_jvm_args(std::nullopt).kept.empty());
  EXPECT_TRUE(filter_jvm_args(std::string(" \t ")).kept.empty());
}

// Spaces around the numbers, a plus sign and the separators x, X and * are accepted. 1920x1000 is
// well formed but still refused, because it is not an offered size.
TEST(GameResolution, OnlyOfferedPairs) {
  using P = std::optional<std::pair<uint32_t, uint32_t>>;
  const std::pair<const char *, P> cases[] = {
      {"1920x1080", P({1920, 1080})}, {" 1920 X 1080 ", P({1920, 1080})},
      {"1280*720", P({1280, 720})},   {"+854x+480", P({854, 480})},
      {"3840x2160", P({3840, 2160})}, {"1920x1000", std::nullopt},
      {"1920x1080x1", std::nullopt},  {"", std::nullopt},
      {"1920", std::nullopt},         {"1920x-1080", std::nullopt},
      {"axb", std::nullopt},          {"1920 x 1080 px", std::nullopt},
  };
  for (const auto &[text, want] : cases)
    EXPECT_EQ(parse_game_resolution(text), want) << text;
}

TEST(LaunchWindow, FullScreenWinsThenResolution) {
  // The window member as it goes to the sidecar, or none.
  auto window = [](const store::LauncherConfig &c, bool &invalid) -> std::optional<json> {
    auto w = launch_window(c, invalid);
    if (!w) return std::nullopt;
    return sidecar_protocol::to_json(*w);
  };
  store::LauncherConfig c;
  // Starts as true to show that the call clears the flag when no resolution is set.
  bool invalid = true;
  EXPECT_EQ(window(c, invalid), std::nullopt);
  EXPECT_FALSE(invalid);
  c.game_resolution = "1920 X 1080";
  EXPECT_EQ(window(c, invalid), (json{{"width", "1920"}, {"height", "1080"}}));
  c.game_fullscreen = true;
  // The resolution is still set, but full screen leaves width and height out altogether.
  EXPECT_EQ(window(c, invalid), (json{{"fullscreen", true}}));
  c.game_fullscreen = false;
  c.game_resolution = "1920x1000";
  EXPECT_EQ(window(c, invalid), std::nullopt);
  EXPECT_TRUE(invalid);
}

TEST(Memory, AutoIsHalfTheMachineManualDefaultsTo4096) {
  const uint64_t gib = 1024ull * 1024 * 1024;
  store::LauncherConfig c;
  auto r = resolve_memory(c, 16 * gib);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->auto_mode);
  EXPECT_EQ(r->xmx_mib, 8192u);

  // 3.5 GiB is 3584 MiB, and half of that, 1792, is below the minimum. 4 GiB gives exactly 2048,
  // which is allowed.
  auto small = resolve_memory(c, 7 * gib / 2);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error(), "Resolved Xmx is too small: 1792MiB. Minimum is 2048MiB.");
  EXPECT_TRUE(resolve_memory(c, 4 * gib).ok());

  c.enable_auto_memory = false;
  // Manual mode does not look at the machine's memory: a total of 0 still gives 4096, and 64 GiB
  // does not rescue 2047 below.
  r = resolve_memory(c, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->auto_mode);
  EXPECT_EQ(r->xmx_mib, 4096u);
  c.memory_allocation = 2047;
  EXPECT_EQ(resolve_memory(c, 64 * gib).error(), "Resolved Xmx is too small: 2047MiB. Minimum is 2048MiB.");
  c.memory_allocation = 2048;
  EXPECT_EQ(resolve_memory(c, 0)->xmx_mib, 2048u);
}

} // namespace
} // namespace molvarin::game
