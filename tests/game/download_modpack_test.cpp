// download_modpack end to end: the built launcher's `invoke` against a
// loopback storage, with real installer runs and runtime archives.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "fake_storage.hpp"
#include "game/launch.hpp"
#include "install/download_modpack.hpp"
#include "modpack/manifest_cache.hpp"
#include "net/http_resume.hpp"
#include "store/settings.hpp"
#include "support/crypto/hashing.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

namespace fsys = std::filesystem;
using testing::build_zip;
using testing::full_package;
using testing::read_text;
using testing::write_text;
using testing::zfile;

// Fixture that gives a test its own app data, a stored install path and a loopback storage. Most
// tests publish files and a manifest on the storage, start the launcher with run(), then compare
// its answer with the instance folder, the stored settings, the log and the request counts. Tests
// that need a second thread, a callback or a queue call download_modpack in this process and set
// the storage addresses with ScopedEnv. Request counts add up over the runs of a test, so an
// expected count covers the earlier runs too.
class DownloadModpack : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    store::LauncherConfig c;
    c.install_path = (tmp() / "pack").string();
    // A member the launcher has no field for; later tests look for it to show that an install
    // rewrites the settings without dropping such members.
    c.extra["page_only_key"] = "kept";
    ASSERT_TRUE(store::store_settings(c).ok());
  }

  // The storage, runtime and Fabric addresses are all the same base, because one FakeStorage
  // answers the paths of all three.
  testing::EnvChanges env() const {
    return {{"APPDATA", appdata().string()},
            {"MOLVARIN_STORAGE_URL", storage.base},
            {"MOLVARIN_ADOPTIUM_URL", storage.base},
            {"MOLVARIN_FABRIC_MAVEN_URL", storage.base}};
  }

  // Runs the command through the launcher's own registry; "" on success.
  std::string run(const json &args = json::object()) {
    auto r = testing::invoke("download_modpack", args, env());
    // Standard output holds progress events, then the value; diagnostic lines go to standard error.
    events.clear();
    // Collects whatever is not a progress event, so the comparisons below are exact and any stray
    // line on standard output fails the test.
    std::string rest;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
      if (line.rfind(R"({"event":"modpack-install-progress",)", 0) == 0)
        events.push_back(json::parse(line)["payload"]);
      else
        rest += line + "\n";
    }
    // The returned value is printed as JSON, hence the quotes inside the expected text.
    if (r.exit_code == 0) {
      EXPECT_EQ(rest, "\"Installation complete\"\n");
      return "";
    }
    EXPECT_EQ(rest, "");
    std::string e;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      // Windows ends the launcher's diagnostic lines with CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Progress notes that a failing run may also have written are skipped, so what remains is
      // the error text itself, with several lines joined by a line feed.
      if (line.rfind("Downloading JRE ", 0) == 0 || line == "Extracting JRE..." ||
          line.rfind("Flattening directory: ", 0) == 0 || line.rfind("Merged preserved shaderpacks: ", 0) == 0)
        continue;
      e += (e.empty() ? "" : "\n") + line;
    }
    // A failure without a message would return "", which callers read as success; this check still
    // fails the test in that case.
    EXPECT_FALSE(e.empty());
    return e;
  }

  std::vector<json> events; // progress payloads of the last run

  // A forge manifest at version v with its package published.
  json forge_manifest(const std::string &v) {
    // Puts the package and installer on the storage but only returns the manifest: the caller adds
    // members such as delta_packages and then has to pass it to set_manifest.
    storage.set_file("pack-" + v + ".zip", full_package(v));
    storage.set_file("forge-installer.jar", forge_jar);
    return json{{"modpack_version", v},
                {"modpack_url", storage.file_url("pack-" + v + ".zip")},
                {"minecraft_version", "1.20.1"},
                {"loader", "forge"},
                {"forge_installer_url", storage.file_url("forge-installer.jar")}};
  }

  // A delta from `from` that adds mods/delta-<to>.jar and removes the old pack jar.
  json delta(const std::string &from, const std::string &to, const std::string &name, bool good_digest = true) {
    // Files to add sit under files/ in the archive and delete_list.txt names one path per line.
    // From 1.0 to 1.1 this adds mods/delta-1.1.jar and removes mods/pack-1.0.jar.
    std::string zip = build_zip({zfile("files/mods/delta-" + to + ".jar", "delta " + to),
                                 zfile("delete_list.txt", "mods/pack-" + from + ".jar\n")});
    storage.set_file(name, zip);
    std::string digest = hashing::bytes_hex(zip);
    // Still 64 characters, the length of a SHA-256 in hex, so the digest has the right form and
    // fails on comparison.
    if (!good_digest) digest = std::string(64, '0');
    return json{
        {"from_version", from}, {"url", storage.file_url(name)}, {"sha256", digest}, {"size_bytes", zip.size()}};
  }

  // Takes the loaded value unchecked, so a readable settings file must exist; SetUp stores the
  // first one. Tests call this again after a run to see what the launcher wrote.
  store::LauncherConfig settings() { return *store::load_settings(); }
  fsys::path instance() const { return tmp() / "pack"; }
  std::string log() const { return read_text(data_dir() / "logs" / "launcher.log"); }

  testing::FakeStorage storage;
  // The same bytes are served for each pack version, so tests can compare the installed copy with
  // this member directly.
  const std::string forge_jar = build_zip({zfile("install_profile.json", "{}")});
};

TEST_F(DownloadModpack, EmptyInstanceTakesTheFullRouteAndRecordsEverything) {
  auto m = forge_manifest("1.0");
  // This delta fits the version recorded below, yet must not be requested: with no instance on
  // disk there is nothing to apply it to.
  m["delta_packages"] = json::array({delta("0.9", "1.0", "d.zip")});
  storage.set_manifest("manifest", m);
  auto c = settings();
  // A recorded version without an instance folder, as when the player has deleted the folder.
  c.modpack_version = "0.9";
  ASSERT_TRUE(store::store_settings(c).ok());

  ASSERT_EQ(run(), "");
  EXPECT_EQ(storage.hits("/files/d.zip"), 0);
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-1.0.jar"));
  EXPECT_EQ(read_text(instance() / "forge-installer.jar"), forge_jar);
  auto s = settings();
  EXPECT_EQ(s.modpack_version, "1.0");
  EXPECT_EQ(s.modpack_channel, "stable");
  EXPECT_EQ(s.java_path, (instance() / "runtime-java17" / "jdk-17-jre" / "bin" / testing::kJavaExe).string());
  EXPECT_EQ(s.extra.value("page_only_key", ""), "kept");
  // Game version 1.20.1 without java_major_version leads to one request, for Java 17.
  EXPECT_EQ(storage.jre_requests(), std::vector<int>{17});
  // The manifest is also cached inside the instance, apart from the version in the settings.
  auto cache = modpack::read_manifest_cache(instance());
  ASSERT_TRUE(cache.ok() && cache->has_value());
  EXPECT_EQ((*cache)->modpack_version, "1.0");
  // The downloaded archive is temporary and is gone after a successful install.
  EXPECT_FALSE(fsys::exists(data_dir() / "tmp" / "modpack-stable.zip"));
}

TEST_F(DownloadModpack, DeltaRouteTakesTheFirstMatchAndReusesTheForgeInstaller) {
  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_EQ(run(), "");
  auto c = settings();
  // The blanks around the recorded version must not prevent a match; the log line checked below
  // shows it as plain 1.0.
  c.modpack_version = " 1.0 ";
  ASSERT_TRUE(store::store_settings(c).ok());
  write_text(instance() / "options.txt", "player options");

  auto m = forge_manifest("1.1");
  // Order decides: other.zip starts from a version that is not installed, first.zip fits, and
  // second.zip is not requested because a match has already been found.
  m["delta_packages"] = json::array(
      {delta("0.5", "1.1", "other.zip"), delta("1.0", "1.1", "first.zip"), delta("1.0 ", "1.1", "second.zip")});
  storage.set_manifest("manifest", m);
  ASSERT_EQ(run(json{{"forceFull", false}}), "");
  EXPECT_EQ(storage.hits("/files/first.zip"), 1);
  EXPECT_EQ(storage.hits("/files/second.zip"), 0);
  EXPECT_EQ(storage.hits("/files/pack-1.1.zip"), 0);
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "delta-1.1.jar"));
  // This jar came with the full 1.0 package and disappears through the delta's removal list.
  EXPECT_FALSE(fsys::exists(instance() / "mods" / "pack-1.0.jar"));
  EXPECT_EQ(read_text(instance() / "options.txt"), "player options");
  // The one request dates from the first install; the delta run found the installer still in the
  // instance and kept it.
  EXPECT_EQ(storage.hits("/files/forge-installer.jar"), 1);
  EXPECT_NE(log().find("Delta modpack applied: channel=stable, from=1.0, to=1.1"), std::string::npos);
  EXPECT_EQ(settings().modpack_version, "1.1");
  EXPECT_FALSE(fsys::exists(data_dir() / "tmp" / "modpack-delta-stable-from-1.0.zip"));

  // A full install wipes the folder, so the installer comes again.
  auto m2 = forge_manifest("1.2");
  // A delta that fits the installed 1.1 is on offer, so its zero hits below show that forceFull
  // overrides a possible delta route.
  m2["delta_packages"] = json::array({delta("1.1", "1.2", "third.zip")});
  storage.set_manifest("manifest", m2);
  ASSERT_EQ(run(json{{"forceFull", true}}), "");
  EXPECT_EQ(storage.hits("/files/third.zip"), 0);
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-1.2.jar"));
  EXPECT_EQ(storage.hits("/files/forge-installer.jar"), 2);
  // The player's options survive the full install as well as the delta, although the rest of the
  // folder is replaced.
  EXPECT_EQ(read_text(instance() / "options.txt"), "player options");
}

TEST_F(DownloadModpack, BadDigestFallsBackToTheFullPackage) {
  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_EQ(run(), "");
  auto m = forge_manifest("1.1");
  m["delta_packages"] = json::array({delta("1.0", "1.1", "bad.zip", false)});
  storage.set_manifest("manifest", m);
  // A null forceFull is accepted and does not force anything: the delta is still tried first.
  ASSERT_EQ(run(json{{"forceFull", nullptr}}), "");
  // The delta is fetched once and rejected; a wrong digest does not lead to a second download of
  // it.
  EXPECT_EQ(storage.hits("/files/bad.zip"), 1);
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-1.1.jar"));
  // The digest is checked before anything is unpacked, so no file of the rejected delta reaches
  // the instance.
  EXPECT_FALSE(fsys::exists(instance() / "mods" / "delta-1.1.jar"));
  EXPECT_NE(log().find("Delta apply failed for channel stable. Fallback to full package. reason=Delta package hash "
                       "mismatch"),
            std::string::npos)
      << log();
  EXPECT_EQ(settings().modpack_version, "1.1");
}

TEST_F(DownloadModpack, JavaFeatureVersionFollowsTheGameVersion) {
  struct Case {
    std::string game;
    std::optional<uint32_t> explicit_java;
    int want;
  };
  // Without an explicit version, 1.21.4 and 25.2 give Java 17 and 26.1 gives Java 25. An explicit
  // java_major_version wins: 1.21.4 with 21 gives 21, not 17.
  const Case cases[] = {
      {"1.21.4", std::nullopt, 17}, {"26.1", std::nullopt, 25}, {"25.2", std::nullopt, 17}, {"1.21.4", 21u, 21}};
  int n = 0;
  for (const auto &c : cases) {
    // The packages are named v0 to v3. Neighbouring cases want different runtimes (17, 25, 17,
    // 21), so a runtime kept from the previous case never fits and each run has to request one.
    auto m = forge_manifest("v" + std::to_string(n++));
    m["minecraft_version"] = c.game;
    if (c.explicit_java) m["java_major_version"] = *c.explicit_java;
    storage.set_manifest("manifest", m);
    ASSERT_EQ(run(json{{"forceFull", true}}), "") << c.game;
    // Requests pile up over the loop, so the last entry is the one that belongs to this case.
    EXPECT_EQ(storage.jre_requests().back(), c.want) << c.game;
    EXPECT_NE(settings().java_path->find("runtime-java" + std::to_string(c.want)), std::string::npos);
  }
}

TEST_F(DownloadModpack, FabricWithBlankLoaderVersionFailsAfterThePackage) {
  storage.set_file("pack-1.0.zip", full_package("1.0"));
  // Blanks around the game version, loader and loader version, and the capital in the loader name,
  // must be ignored; the folder name and installer arguments below contain the trimmed values.
  json m{{"modpack_version", "1.0"},
         {"modpack_url", storage.file_url("pack-1.0.zip")},
         {"minecraft_version", " 1.20.1 "},
         {"loader", " Fabric "},
         {"loader_version", " 0.15.11 "}};
  storage.set_manifest("manifest", m);
  ASSERT_EQ(run(), "");
  // The manifest has no fabric_installer_url, so the installer comes from the Fabric Maven address
  // that env() points at the storage.
  EXPECT_EQ(storage.hits("/net/fabricmc/fabric-installer/1.0.3/fabric-installer-1.0.3.jar"), 1);
  EXPECT_TRUE(
      fsys::exists(instance() / "versions" / "fabric-loader-0.15.11-1.20.1" / "fabric-loader-0.15.11-1.20.1.json"));
  // One argument per line, which shows that the installer was given the instance folder and the
  // trimmed versions.
  EXPECT_EQ(read_text(instance() / "fabric-installer-args.txt"),
            "client\n-dir\n" + instance().string() + "\n-mcversion\n1.20.1\n-loader\n0.15.11\n-noprofile");

  storage.set_file("pack-1.1.zip", full_package("1.1"));
  m["modpack_version"] = "1.1";
  m["modpack_url"] = storage.file_url("pack-1.1.zip");
  // Blanks alone count as empty once trimmed, so this is refused like a missing version.
  m["loader_version"] = "   ";
  storage.set_manifest("manifest", m);
  EXPECT_EQ(run(), "Fabric manifest requires non-empty loader_version");
  // The package is already in place when the loader step fails, but the recorded version stays at
  // 1.0: it moves on only after the loader step has succeeded too.
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-1.1.jar"));
  EXPECT_EQ(settings().modpack_version, "1.0");
}

TEST_F(DownloadModpack, NeoForgeInstallerRunsOnceForTheSameLoader) {
  // The version inside the installer's JSON, neoforge-21.1.77, is the profile name that the log
  // line below must report.
  storage.set_file("neoforge.jar",
                   testing::neoforge_installer_jar(testing::neoforge_version_json("neoforge-21.1.77", "1.21.1")));
  // Publishes the package of version v and returns its manifest. Loader version and installer
  // address stay the same, so a test step changes just the member it is about.
  auto manifest = [&](const std::string &v) {
    storage.set_file("pack-" + v + ".zip", full_package(v));
    return json{{"modpack_version", v},          {"modpack_url", storage.file_url("pack-" + v + ".zip")},
                {"minecraft_version", "1.21.1"}, {"loader", "neoforge"},
                {"loader_version", "21.1.77"},   {"neoforge_installer_url", storage.file_url("neoforge.jar")}};
  };
  storage.set_manifest("manifest", manifest("1.0"));
  ASSERT_EQ(run(), "");
  EXPECT_NE(log().find("NeoForge profile installed: neoforge-21.1.77"), std::string::npos);
  // The profiles file in the instance holds an empty profile list after the install.
  EXPECT_EQ(read_text(instance() / "launcher_profiles.json"), R"({"profiles":{}})");

  auto m = manifest("1.1");
  m["delta_packages"] = json::array({delta("1.0", "1.1", "nd.zip")});
  storage.set_manifest("manifest", m);
  ASSERT_EQ(run(), "");
  EXPECT_EQ(storage.hits("/files/nd.zip"), 1);
  // Still the one request from the first install: the loader version is unchanged and the delta
  // route left the installed loader in place.
  EXPECT_EQ(storage.hits("/files/neoforge.jar"), 1);

  // No delta is offered here, so this run takes the full route, where a manifest without an
  // installer address is refused.
  m = manifest("1.2");
  m.erase("neoforge_installer_url");
  storage.set_manifest("manifest", m);
  EXPECT_EQ(run(), "NeoForge manifest requires neoforge_installer_url");

  // A new loader version needs the installer again; a missing one is an HTTP error.
  m = manifest("1.3");
  m["loader_version"] = "21.1.80";
  m["neoforge_installer_url"] = storage.file_url("missing.jar");
  storage.set_manifest("manifest", m);
  EXPECT_EQ(run(), "Failed to download NeoForge installer: HTTP 404 Not Found");
  // Covers both failed runs: neither 1.2 nor 1.3 was recorded, and 1.1 remains the last complete
  // install.
  EXPECT_EQ(settings().modpack_version, "1.1");
}

TEST_F(DownloadModpack, EventChannelRecordsItsGameFields) {
  storage.set_file("pack-e1.zip", full_package("e1"));
  storage.set_manifest("manifest-event", json{{"modpack_version", "e1"},
                                              {"modpack_url", storage.file_url("pack-e1.zip")},
                                              {"minecraft_version", "1.21.4"},
                                              {"loader", "FABRIC"},
                                              {"loader_version", "0.16.9"}});
  // The channel name is matched without regard to case and selects the manifest-event folder on
  // the storage.
  ASSERT_EQ(run(json{{"channel", "Event"}}), "");
  auto s = settings();
  EXPECT_EQ(s.modpack_version_event, "e1");
  // The event channel has version and Java path fields of its own; the stable ones stay unset.
  // Only modpack_channel is shared, and it names the channel installed last.
  EXPECT_EQ(s.modpack_version, std::nullopt);
  EXPECT_EQ(s.modpack_channel, "event");
  EXPECT_EQ(s.minecraft_version_event, "1.21.4");
  // The manifest says FABRIC; the loader is stored in lower case.
  EXPECT_EQ(s.modpack_loader_event, "fabric");
  EXPECT_EQ(s.modpack_loader_version_event, "0.16.9");
  EXPECT_EQ(s.java_path_event,
            (tmp() / "pack-event" / "runtime-java17" / "jdk-17-jre" / "bin" / testing::kJavaExe).string());
  EXPECT_EQ(s.java_path, std::nullopt);
  // The event instance is a folder beside the stable one, its name made by adding -event to the
  // stored install path.
  EXPECT_TRUE(fsys::exists(tmp() / "pack-event" / "mods" / "pack-e1.jar"));
}

TEST_F(DownloadModpack, ManifestProblemsChangeNothing) {
  // No manifest was published, so the storage answers 404 with an HTML page. The run() after << is
  // evaluated only if the check fails.
  EXPECT_TRUE(run().starts_with("Invalid manifest: ")) << run();
  EXPECT_FALSE(fsys::exists(instance()));
  // No beta manifest exists either; getting this text instead of an invalid manifest error shows
  // that the channel is refused before its manifest matters.
  EXPECT_EQ(run(json{{"channel", "beta"}}), "Beta modpack requires web app link");
}

// A removal line whose bytes the file system cuts at NUL ("..\0" names the
// folder above the instance) is refused; the full package then takes over and
// nothing outside the instance, nor the player's worlds inside it, is touched.
TEST_F(DownloadModpack, ControlCharactersInRemovalLinesNeverLeaveTheInstance) {
  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_EQ(run(), "");
  // A neighbouring instance in the folder above, which a removal of ".." would delete along with
  // everything else there.
  write_text(tmp() / "pack-beta" / "saves" / "w" / "level.dat", "beta world");
  write_text(instance() / "saves" / "w" / "level.dat", "world");

  // The lengths are given because a plain literal would end at its first NUL. The last one is 6 +
  // 1 + 4 = 11 bytes; cut at the NUL, it would name the whole config folder.
  std::vector<std::string> lines = {std::string("..\0", 3), std::string("\0", 1), std::string("config\0text", 11)};
  int version = 1;
  for (const auto &line : lines) {
    // The first round goes from 1.0 to 1.1, the next from 1.1 to 1.2. The increment stands in the
    // second declarator, after from has been computed.
    std::string from = "1." + std::to_string(version - 1), to = "1." + std::to_string(version++);
    auto c = settings();
    c.modpack_version = from;
    ASSERT_TRUE(store::store_settings(c).ok());
    std::string zip = build_zip({zfile("files/mods/delta.jar", "d"), zfile("delete_list.txt", line + "\n")});
    storage.set_file("nul.zip", zip);
    auto m = forge_manifest(to);
    // The entry has no digest and no size, so the refusal has to come from reading the removal
    // list, not from an earlier check of the archive.
    m["delta_packages"] = json::array({json{{"from_version", from}, {"url", storage.file_url("nul.zip")}}});
    storage.set_manifest("manifest", m);

    ASSERT_EQ(run(), "");
    EXPECT_NE(log().find("reason=Control character is not allowed in delta package"), std::string::npos) << log();
    EXPECT_EQ(read_text(tmp() / "pack-beta" / "saves" / "w" / "level.dat"), "beta world");
    EXPECT_EQ(read_text(instance() / "saves" / "w" / "level.dat"), "world");
    // The pack jar of the new version is present, so the full package was installed after the
    // refusal.
    EXPECT_TRUE(fsys::exists(instance() / "mods" / ("pack-" + to + ".jar")));
    EXPECT_EQ(settings().modpack_version, to);
  }
}

// A second install, or a launch, on a folder an install is still writing.
TEST_F(DownloadModpack, BusyInstanceRefusesASecondInstallAndALaunch) {
  // download_modpack runs in this process here, so the addresses go into its own environment. A
  // forge install does not use the Fabric address.
  testing::ScopedEnv s1("MOLVARIN_STORAGE_URL", storage.base), s2("MOLVARIN_ADOPTIUM_URL", storage.base);
  storage.set_manifest("manifest", forge_manifest("1.0"));
  // Holding the manifest stops the first install at a known point, with its claim on the instance
  // already taken.
  storage.hold_manifests(true);
  auto first = std::async(std::launch::async, [] { return download_modpack(std::nullopt, std::nullopt); });
  // The storage counts a manifest request before it makes it wait, so a count above zero means the
  // first install is inside that request.
  while (storage.manifest_hits() == 0)
    std::this_thread::yield();

  std::string busy = "A modpack installation is in progress for " + instance().string();
  // A forced install of the same channel is refused at once; it neither waits for the first nor
  // takes its place.
  auto second = download_modpack(std::string("stable"), true);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), busy);
  LaunchEnv env{[] { return uint64_t(16) << 30; }, nullptr};
  auto launch = launch_game(env);
  ASSERT_FALSE(launch.ok());
  EXPECT_EQ(launch.error(), busy);

  // Has to come before first.get(), which would otherwise wait for an install that is itself
  // waiting for the manifest.
  storage.hold_manifests(false);
  auto done = first.get();
  ASSERT_TRUE(done.ok()) << done.error();
  // Released afterwards.
  EXPECT_TRUE(download_modpack(std::nullopt, std::nullopt).ok());
}

// Downloads stop waiting on a server that drips bytes: the package fails after
// a few short windows, with each new try reported, and the instance untouched.
TEST_F(DownloadModpack, ADrippingServerFailsAfterBoundedRetriesAndSaysItReconnects) {
  testing::ScopedEnv s1("MOLVARIN_STORAGE_URL", storage.base), s2("MOLVARIN_ADOPTIUM_URL", storage.base);
  // The policy applies to the whole process, so it is saved here and put back before the test
  // ends.
  http::DownloadPolicy saved = http::download_policy();
  // A try fails when it stays below 1024 bytes a second for a 1 s window, and retrying ends after
  // 5 s without progress.
  http::set_download_policy({{1024, std::chrono::milliseconds(1000)}, std::chrono::milliseconds(5000)});
  storage.set_manifest("manifest", forge_manifest("1.0"));
  // Two bytes a second is far below the limit, so each try fails on speed although the server
  // keeps answering.
  storage.drip_file("pack-1.0.zip", 2);
  std::vector<http::RetryNotice> notices;
  auto r = download_modpack(std::nullopt, std::nullopt, {}, nullptr,
                            [&](const http::RetryNotice &n) { notices.push_back(n); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to download modpack for 1.0: Transfer too slow: less than 1024 bytes/s for 1 s");
  // Three one-second tries and their waits fit in 5 s without progress; a fourth would not.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].attempt, 2);
  EXPECT_EQ(notices[1].attempt, 3);
  EXPECT_EQ(notices[0].attempts, 4);
  EXPECT_EQ(notices[0].reason, "Transfer too slow: less than 1024 bytes/s for 1 s");
  EXPECT_EQ(storage.hits("/files/pack-1.0.zip"), 3);
  EXPECT_FALSE(fsys::exists(instance() / "mods"));
  EXPECT_FALSE(settings().modpack_version);

  // The same short numbers with a server that keeps up: the install goes through.
  storage.drip_file("pack-1.0.zip", 1 << 30);
  auto ok = download_modpack(std::nullopt, std::nullopt);
  // Put back before the assertion, because a fatal assertion leaves the test at once.
  http::set_download_policy(saved);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-1.0.jar"));
}

// cancel_download_modpack ends a running install promptly; the version
// installed before stays, and the bytes fetched so far wait for the next try.
TEST_F(DownloadModpack, CancelEndsARunningInstallAndKeepsWhatWasInstalled) {
  testing::ScopedEnv s1("MOLVARIN_STORAGE_URL", storage.base), s2("MOLVARIN_ADOPTIUM_URL", storage.base);
  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_TRUE(download_modpack(std::nullopt, std::nullopt).ok());
  EXPECT_EQ(cancel_download_modpack(std::nullopt).value(), false); // nothing runs

  storage.set_manifest("manifest", forge_manifest("1.1"));
  std::string noise(64 * 1024, '\0'); // does not compress: the package stays large
  // A linear congruential generator with a fixed start, so the bytes are the same on each run.
  // Bits 16 to 23 are used: the first byte is 0, the second comes from 1103527590 and is 0xC6.
  for (size_t i = 0, x = 1; i < noise.size(); i++, x = x * 1103515245 + 12345)
    noise[i] = static_cast<char>(x >> 16);
  storage.set_file("pack-1.1.zip",
                   build_zip({zfile("mods/pack-1.1.jar", "jar 1.1"), zfile("config/noise.bin", noise)}));
  // The storage sends 1024 bytes each quarter second, so 64 KiB of noise takes at least 16 s. That
  // leaves time to cancel, and the 10 s wait below cannot be met by a download that simply ran to
  // its end.
  storage.drip_file("pack-1.1.zip", 4096);
  auto running = std::async(std::launch::async, [] { return download_modpack(std::nullopt, true); });
  // Once the whole download has begun: a ranged update first reads the
  // package's directory, and with nothing to reuse it takes the whole package.
  fsys::path partial = data_dir() / "tmp" / "modpack-stable.zip";
  // Waits at most 1000 times 10 ms, about 10 s, for the first bytes to reach the disk; cancelling
  // earlier could leave no partial file to check.
  for (int i = 0; i < 1000 && !(fsys::exists(partial) && fsys::file_size(partial) > 0); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cancel_download_modpack(std::string("event")).value(), false); // another channel
  // The channel name is trimmed and matched without regard to case. True means that a running
  // install was told to stop.
  EXPECT_EQ(cancel_download_modpack(std::string(" Stable ")).value(), true);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Modpack download cancelled");
  // The download was still under way, so the old instance had not been touched and 1.0 is still
  // what is recorded.
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-1.0.jar"));
  EXPECT_EQ(settings().modpack_version, "1.0");
  EXPECT_TRUE(http::has_partial(partial));

  // Through the command table: its argument rules, and nothing running in a new process.
  auto none = testing::invoke("cancel_download_modpack", json::object(), env());
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "false\n");
  // A number where a channel name is expected is refused with the argument and command named; the
  // text after the colon is left open.
  auto bad = testing::invoke("cancel_download_modpack", json{{"channel", 5}}, env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err.rfind("invalid args `channel` for command `cancel_download_modpack`: ", 0), 0u) << bad.err;
}

// An error page is never stored as an installer, and one stored by an older
// version is fetched again instead of being reused.
TEST_F(DownloadModpack, InstallerDownloadsCheckTheStatus) {
  auto m = forge_manifest("1.0");
  m["forge_installer_url"] = storage.file_url("missing-forge.jar");
  storage.set_manifest("manifest", m);
  // The package itself was available, so the run gets as far as the installer before it fails.
  EXPECT_EQ(run(), "Failed to download forge installer: HTTP 404 Not Found");
  EXPECT_FALSE(fsys::exists(instance() / "forge-installer.jar"));
  // The temporary .part file has to go as well, not just the final name.
  EXPECT_FALSE(fsys::exists(instance() / "forge-installer.jar.part"));
  EXPECT_EQ(settings().modpack_version, std::nullopt);

  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_EQ(run(), "");
  // The failed run asked for missing-forge.jar, which is counted under its own path, so this is
  // the first request for the real installer.
  EXPECT_EQ(storage.hits("/files/forge-installer.jar"), 1);
  // Stands for a stored error page. The next run takes the delta route, which would keep a proper
  // installer, so a second request shows that the content was examined.
  write_text(instance() / "forge-installer.jar", "<html>Not Found</html>");
  auto m2 = forge_manifest("1.1");
  m2["delta_packages"] = json::array({delta("1.0", "1.1", "d.zip")});
  storage.set_manifest("manifest", m2);
  ASSERT_EQ(run(), "");
  EXPECT_EQ(storage.hits("/files/d.zip"), 1);
  EXPECT_EQ(storage.hits("/files/forge-installer.jar"), 2);
  EXPECT_EQ(read_text(instance() / "forge-installer.jar"), forge_jar);

  storage.set_file("pack-f1.zip", full_package("f1"));
  // An address in fabric_installer_url is used in place of the default Maven path, and its 404 is
  // reported in the same way.
  storage.set_manifest("manifest", json{{"modpack_version", "f1"},
                                        {"modpack_url", storage.file_url("pack-f1.zip")},
                                        {"loader", "fabric"},
                                        {"loader_version", "0.15.11"},
                                        {"fabric_installer_url", storage.file_url("missing-fabric.jar")}});
  EXPECT_EQ(run(json{{"forceFull", true}}), "Failed to download fabric installer: HTTP 404 Not Found");
  EXPECT_FALSE(fsys::exists(instance() / "fabric-installer.jar"));
  EXPECT_FALSE(fsys::exists(instance() / "fabric-installer.jar.part"));
  EXPECT_EQ(settings().modpack_version, "1.1");
}

// The answer does not wait for the replaced instance to be deleted; the run
// deletes it afterwards, and a run's start deletes what an earlier one left.
TEST_F(DownloadModpack, TheReplacedInstanceIsDeletedAfterTheAnswer) {
  testing::ScopedEnv s1("MOLVARIN_STORAGE_URL", storage.base), s2("MOLVARIN_ADOPTIUM_URL", storage.base);
  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_TRUE(download_modpack(std::nullopt, std::nullopt).ok());
  write_text(instance() / "saves/w/level.dat", "world");
  storage.set_manifest("manifest", forge_manifest("1.1"));

  // Everything beside the instance with a trash name.
  auto trash = [&] {
    std::vector<fsys::path> out;
    for (const auto &e : fsys::directory_iterator(tmp()))
      if (e.path().filename().string().rfind(".pack.molvarin-trash-", 0) == 0) out.push_back(e.path());
    return out;
  };
  ThreadPool pool;
  SerialQueue later(pool);
  std::promise<void> hold;
  // The queue runs its tasks one after another, so this blocked task keeps the deletion behind it
  // waiting and the old folder can be inspected after the install has answered.
  later.post([gate = hold.get_future().share()] { gate.wait(); });
  auto done = download_modpack(std::nullopt, true, {}, &later);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(fsys::exists(instance() / "mods/pack-1.1.jar"));
  EXPECT_EQ(read_text(instance() / "saves/w/level.dat"), "world");
  // Exactly one folder was set aside, and it still holds the jar of the replaced 1.0.
  ASSERT_EQ(trash().size(), 1u);
  EXPECT_TRUE(fsys::exists(trash()[0] / "mods/pack-1.0.jar"));
  // The gate must open before finish(), which waits for the queued tasks; in the other order the
  // test would hang.
  hold.set_value();
  later.finish();
  EXPECT_EQ(trash(), std::vector<fsys::path>{});

  // A run that ended before its sweep: the next start of a launcher sweeps.
  write_text(tmp() / ".pack.molvarin-trash-1-1/mods/pack-0.9.jar", "left behind");
  // No install is requested in this session; starting a launcher is enough to remove the planted
  // folder, while the instance beside it stays.
  testing::HeadlessSession session(env());
  EXPECT_EQ(session.finish(), 0) << session.stderr_text();
  EXPECT_EQ(trash(), std::vector<fsys::path>{});
  EXPECT_TRUE(fsys::exists(instance() / "mods/pack-1.1.jar"));
}

// A page saves settings while the install runs; the install writes only its own members.
TEST_F(DownloadModpack, SettingsSavedDuringTheInstallSurvive) {
  testing::ScopedEnv s1("MOLVARIN_STORAGE_URL", storage.base), s2("MOLVARIN_ADOPTIUM_URL", storage.base);
  storage.set_manifest("manifest", forge_manifest("1.0"));
  storage.hold_manifests(true);
  auto install = std::async(std::launch::async, [] { return download_modpack(std::nullopt, std::nullopt); });
  // From here the install is known to be running and held at its manifest, so the save below falls
  // in the middle of it.
  while (storage.manifest_hits() == 0)
    std::this_thread::yield();

  auto page = settings();
  page.jvm_args = "-Dsaved.meanwhile=1";
  page.game_fullscreen = true;
  // The Java path belongs to the install, so this value must be replaced by the unpacked runtime,
  // unlike the two members above it.
  page.java_path = "/page/java";
  ASSERT_TRUE(store::store_settings(page).ok());

  storage.hold_manifests(false);
  auto done = install.get();
  ASSERT_TRUE(done.ok()) << done.error();
  auto s = settings();
  EXPECT_EQ(s.jvm_args, "-Dsaved.meanwhile=1");
  EXPECT_EQ(s.game_fullscreen, true);
  EXPECT_EQ(s.modpack_version, "1.0");
  EXPECT_EQ(s.modpack_channel, "stable");
  EXPECT_EQ(s.java_path, (instance() / "runtime-java17" / "jdk-17-jre" / "bin" / testing::kJavaExe).string());
  EXPECT_EQ(s.extra.value("page_only_key", ""), "kept");
}

} // namespace
} // namespace molvarin::game

namespace molvarin::game {
namespace {

// A full install keeps the runtime the launcher unpacked when it still
// answers with the wanted version; another wanted version is downloaded.
TEST_F(DownloadModpack, AFullInstallKeepsAWorkingRuntime) {
  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_EQ(run(), "");
  ASSERT_EQ(storage.jre_requests(), std::vector<int>{17});
  storage.set_manifest("manifest", forge_manifest("2.0"));
  ASSERT_EQ(run({{"forceFull", true}}), "");
  EXPECT_TRUE(fsys::exists(instance() / "mods" / "pack-2.0.jar"));
  // The old jar is gone, so the folder really was replaced and the runtime was carried over into
  // the new one.
  EXPECT_FALSE(fsys::exists(instance() / "mods" / "pack-1.0.jar"));
  // Still the single request of the first install: the second one needed no runtime download.
  EXPECT_EQ(storage.jre_requests(), std::vector<int>{17});
  EXPECT_NE(log().find("Kept runtime-java17 for the new package"), std::string::npos);
  EXPECT_EQ(settings().java_path, (instance() / "runtime-java17" / "jdk-17-jre" / "bin" / testing::kJavaExe).string());

  // A runtime that no longer answers is not kept.
  fsys::path java = instance() / "runtime-java17" / "jdk-17-jre" / "bin" / testing::kJavaExe;
  // Swaps the runtime's executable for one that fails, leaving the folder and its name intact. The
  // folder's presence alone must not be enough to keep it.
  fsys::remove(java);
  testing::write_failing_java(java, "", "", 1);
  storage.set_manifest("manifest", forge_manifest("3.0"));
  ASSERT_EQ(run({{"forceFull", true}}), "");
  EXPECT_EQ(storage.jre_requests(), (std::vector<int>{17, 17}));

  // The 17 runtime fetched for 3.0 works, but 21 is wanted now, so it is not carried over and its
  // folder is gone afterwards.
  auto m = forge_manifest("4.0");
  m["java_major_version"] = 21;
  storage.set_manifest("manifest", m);
  ASSERT_EQ(run({{"forceFull", true}}), "");
  EXPECT_EQ(storage.jre_requests(), (std::vector<int>{17, 17, 21}));
  EXPECT_FALSE(fsys::exists(instance() / "runtime-java17"));
}

} // namespace
} // namespace molvarin::game

namespace molvarin::game {
namespace {

// verify_modpack through the launcher: the installed package's files are
// checked and a missing one is fetched again; the player's options stay.
TEST_F(DownloadModpack, VerifyModpackRepairsWhatIsMissing) {
  auto verify = [&] { return testing::invoke("verify_modpack", json{{"channel", "stable"}}, env()); };
  // With nothing installed there is no package to check against, so the command fails instead of
  // reporting zero files.
  auto before = verify();
  EXPECT_NE(before.exit_code, 0);
  EXPECT_NE(before.err.find("No installed modpack to verify"), std::string::npos) << before.err;

  storage.set_manifest("manifest", forge_manifest("1.0"));
  ASSERT_EQ(run(), "");
  fsys::remove(instance() / "mods" / "pack-1.0.jar");
  write_text(instance() / "options.txt", "player options");
  auto r = verify();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The result is the last line of output. The search starts at size - 2 to pass over the final
  // line feed: in "a\nb\n" it finds index 1 and the text from 2 on is "b\n". If there is no
  // earlier line feed, npos + 1 is 0 and the whole output is parsed.
  EXPECT_EQ(json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1)),
            (json{{"checked", 2}, {"repaired", 1}}));
  // The two checked files are the pack jar and config/pack.toml; the deleted jar is back with its
  // original content.
  EXPECT_EQ(read_text(instance() / "mods" / "pack-1.0.jar"), "jar 1.0");
  // The options file is not part of the package, so verifying neither counts nor changes it.
  EXPECT_EQ(read_text(instance() / "options.txt"), "player options");
  EXPECT_NE(log().find("Modpack verified: checked=2, repaired=1"), std::string::npos);
}

} // namespace
} // namespace molvarin::game
