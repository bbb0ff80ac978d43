// Loader profiles through the built sidecar: a Fabric-style profile over a
// game version, and a Forge-style installer run once.
#include <gtest/gtest.h>

#include "game_fixture.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// Each piece is put through slashes() after the cut. Even an empty class path gives one empty
// element, so front() and back() can be used on the result.
std::vector<std::string> classpath_of(const json &record) {
  std::vector<std::string> out;
  std::string cp = record["classpath"];
  size_t start = 0;
  for (size_t at; (at = cp.find(kClassPathSeparator, start)) != std::string::npos; start = at + 1)
    out.push_back(slashes(cp.substr(start, at - start)));
  out.push_back(slashes(cp.substr(start)));
  return out;
}

// Throws if an element is not a string, which fails the test at that point.
std::vector<std::string> strings(const json &a) { return a.get<std::vector<std::string>>(); }

using SidecarLoaders = SidecarGameTest;

TEST_F(SidecarLoaders, FabricProfileMergesOverItsGameVersion) {
  host.publish(host.vanilla("1.20.1"));
  const std::string id = "fabric-loader-0.15.11-1.20.1";
  // The profile names no client jar, asset index or logging of its own; whatever it leaves out has
  // to come from the version in inheritsFrom.
  json child = {
      {"id", id},
      {"inheritsFrom", "1.20.1"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"arguments", {{"game", {"--fabricGame", "yes"}}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
      {"libraries",
       {host.library("net.fabricmc:fabric-loader:0.15.11",
                     "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar"),
        // Same group and artifact as the game's own: the profile's entry wins.
        host.library("org.lwjgl:lwjgl:3.3.2", "org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2.jar")}}};
  // A library given by Maven coordinates and repository only: its .sha1 is asked for.
  std::string mixin = build_zip({zfile("mixin.txt", "mixin")});
  // The jar and its digest are separate files on the host. The profile's entry carries no digest,
  // so the .sha1 file beside the jar is where one can be had.
  host.put("/maven/net/fabricmc/sponge-mixin/0.12.5/sponge-mixin-0.12.5.jar", mixin);
  host.put("/maven/net/fabricmc/sponge-mixin/0.12.5/sponge-mixin-0.12.5.jar.sha1", sha1_of(mixin));
  child["libraries"].push_back({{"name", "net.fabricmc:sponge-mixin:0.12.5"}, {"url", host.url("/maven/")}});
  // The profile is put on disk and not published: versionCustom in the request has to lead the
  // sidecar to this file.
  write_text(game_dir() / "versions" / id / (id + ".json"), child.dump());

  SidecarDriver s(env());
  s.send(launch_request(game_dir(), "1.20.1", {{"loader", "fabric"}, {"versionCustom", id}}));
  ASSERT_TRUE(s.wait_type("game_pid")) << json(s.messages()).dump();
  json rec = wait_launch_record(game_dir());
  const std::string dir = slashes(game_dir().string()), lib = dir + "/libraries/";
  // The profile's libraries come first, then the parent's. lwjgl 3.3.1 is gone because 3.3.2 has
  // the same group and artifact, but its natives jar stays: the classifier makes it a different
  // library.
  std::vector<std::string> want = {lib + "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar",
                                   lib + "org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2.jar",
                                   lib + "net/fabricmc/sponge-mixin/0.12.5/sponge-mixin-0.12.5.jar",
                                   lib + "org/demo/core/1.0/core-1.0.jar",
                                   lib + "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-" + kGameOs + ".jar",
                                   dir + "/versions/" + id + "/" + id + ".jar"};
  EXPECT_EQ(classpath_of(rec), want);
  // Game arguments: the parent's first, then the profile's.
  auto args = strings(rec["args"]);
  // Must be an ASSERT: end() - 2 below would point before the start of a shorter list.
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"--fabricGame", "yes"}));
  EXPECT_EQ(args[0], "--username");
  auto jvm = strings(rec["jvm"]);
  // The value begins and ends with a space. It is found only if the argument was passed on whole,
  // neither trimmed nor cut at its spaces.
  EXPECT_NE(std::find(jvm.begin(), jvm.end(), "-DFabricMcEmu= net.minecraft.client.main.Main "), jvm.end());
  // The launched version's name is the profile's; the assets are the parent's.
  auto at = std::find(args.begin(), args.end(), "--version");
  ASSERT_NE(at, args.end());
  EXPECT_EQ(*(at + 1), id);
  EXPECT_EQ(slashes(rec["library_path"]), dir + "/versions/" + id + "/natives");
  s.send({{"cmd", "stop"}});
  ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
}

// Builds an installer jar around a given install profile, while the version profile inside stays
// the same. Tests vary only the install profile, so a different outcome comes from there.
class SidecarForge : public SidecarGameTest {
protected:
  // Used as the profile's id, as its folder under versions and as the name of the game jar's copy,
  // so the three have to stay equal.
  const std::string id = "1.20.1-forge-47.3.0";
  const std::string forge_lib = "net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-client.jar";

  // Writes to the same path on every call, so a second call replaces the earlier jar and a request
  // made for the old one now runs the new one.
  stdfs::path installer(const json &profile) {
    // The same bytes go into the jar under maven/ and into the digest and size below. Changing one
    // without the other would make the library fail its check.
    std::string lib = build_zip({zfile("forge.txt", "patched client")});
    json version = {
        {"id", id},
        {"inheritsFrom", "1.20.1"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"arguments", {{"game", {"--launchTarget", "forgeclient"}}, {"jvm", {"-DignoreList=${version_name}.jar"}}}},
        {"libraries",
         {{{"name", "net.minecraftforge:forge:1.20.1-47.3.0:client"},
           {"downloads",
            {{"artifact", {{"path", forge_lib}, {"url", ""}, {"sha1", sha1_of(lib)}, {"size", lib.size()}}}}}}}}};
    stdfs::path jar = game_dir() / "forge-installer.jar";
    write_forge_installer(jar, profile, version, {zfile("maven/" + forge_lib, lib)});
    return jar;
  }
  json forge_request(const stdfs::path &jar) {
    return launch_request(game_dir(), "1.20.1", {{"loader", "forge"}, {"forgeInstaller", jar.string()}});
  }
};

TEST_F(SidecarForge, InstallerRunsOnceAndItsProfileStarts) {
  host.publish(host.vanilla("1.20.1"));
  stdfs::path jar =
      installer({{"profile", "forge"}, {"version", id}, {"minecraft", "1.20.1"}, {"json", "/version.json"}});
  // The first round installs and starts; the second, with a new sidecar, must start from the
  // installed profile without running the installer again.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // Otherwise the second round could read the first round's record and pass without a game.
    stdfs::remove(game_dir() / "fake-game-launch.json");
    SidecarDriver s(env());
    s.send(forge_request(jar));
    ASSERT_TRUE(s.wait_type("game_pid")) << json(s.messages()).dump();
    json rec = wait_launch_record(game_dir());
    auto cp = classpath_of(rec);
    const std::string dir = slashes(game_dir().string());
    EXPECT_EQ(cp.front(), dir + "/libraries/" + forge_lib);
    // The game jar under the profile's name, which the ignore list names.
    EXPECT_EQ(cp.back(), dir + "/versions/" + id + "/" + id + ".jar");
    // The jar under the profile's name must be a byte-for-byte copy of the game's own.
    EXPECT_EQ(read_binary(game_dir() / "versions" / id / (id + ".jar")),
              read_binary(game_dir() / "versions" / "1.20.1" / "1.20.1.jar"));
    auto jvm = strings(rec["jvm"]);
    // The profile wrote ${version_name}.jar here, so this also shows that placeholders in a
    // loader's JVM arguments are filled with the loader's id.
    EXPECT_NE(std::find(jvm.begin(), jvm.end(), "-DignoreList=" + id + ".jar"), jvm.end());
    s.send({{"cmd", "stop"}});
    ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
  }
  EXPECT_EQ(read_text(game_dir() / "launcher_profiles.json"), "{\"profiles\":{}}");
  // The fake installer adds a line per run, so exactly one line after two rounds means one run.
  EXPECT_EQ(read_text(game_dir() / "installer-runs.txt"), "forge " + id + "\n");
  EXPECT_TRUE(stdfs::is_regular_file(game_dir() / "versions" / id / (id + ".json")));

  // Another installer (same profile id) is run again.
  installer({{"profile", "forge"}, {"version", id}, {"minecraft", "1.20.1"}, {"json", "/version.json"}, {"x", 1}});
  // The jar has the same path and profile id as before, but the extra member changes its bytes.
  // Path and id alone are thus not enough to count as already installed.
  SidecarDriver s(env());
  s.send(forge_request(jar));
  ASSERT_TRUE(s.wait_type("game_pid")) << json(s.messages()).dump();
  s.send({{"cmd", "stop"}});
  ASSERT_TRUE(s.wait_type("game_exited", std::chrono::seconds(30)));
  EXPECT_EQ(read_text(game_dir() / "installer-runs.txt"), "forge " + id + "\nforge " + id + "\n");
}

// No game version is published here, so the expected words have to come from reading the installer
// and not from a later download.
TEST_F(SidecarForge, InstallerProblemsAreReported) {
  struct Case {
    const char *what;
    json profile;
    const char *expect;
  };
  // The first profile has the older shape, with install and versionInfo. The second has no version
  // member, and the third has one that would climb out of the versions folder.
  std::vector<Case> cases = {
      {"old layout", {{"install", {{"target", "x"}}}, {"versionInfo", json::object()}}, "too old"},
      {"no version", {{"profile", "forge"}}, "names no version"},
      {"escaping id", {{"version", "../../x"}}, "outside the game directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::path jar = installer(c.profile);
    SidecarDriver s(env());
    s.send(forge_request(jar));
    auto e = s.wait_type("error");
    ASSERT_TRUE(e);
    EXPECT_NE((*e)["message"].get<std::string>().find(c.expect), std::string::npos) << e->dump();
    s.finish();
  }
  // All three were turned down before the installer was started, since a run would have left this
  // file.
  EXPECT_FALSE(stdfs::exists(game_dir() / "installer-runs.txt"));

  // The installer itself fails: its exit code and words reach the player.
  stdfs::path jar = installer({{"version", id}});
  // The install profile is good this time, but a plain file now holds the name of the folder, so
  // the failure happens inside the installer's own run.
  write_text(game_dir() / "versions", "a file where the installer needs a folder");
  SidecarDriver s(env());
  s.send(forge_request(jar));
  auto e = s.wait_type("error");
  ASSERT_TRUE(e);
  EXPECT_NE((*e)["message"].get<std::string>().find("Forge installer failed"), std::string::npos) << e->dump();
}

} // namespace
} // namespace molvarin::testing
