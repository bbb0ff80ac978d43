// The launcher against the demo community (build/fake-community) as a newcomer
// meets it: the update check and the manifest metadata come from its storage.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/archive/zip.hpp"
#include "support/crypto/hashing.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

using molvarin::testing::EnvChanges;
using molvarin::testing::invoke;

// Runs the launcher binary once per command with invoke, against a demo community process that the
// fixture starts anew for each test. The environment changes tie the two together: they give the
// launcher the community's addresses and a temporary APPDATA. What one command leaves for the next
// lies on disk under that folder, so the order of save_config, download_modpack and check_update
// matters within a test. Expected values such as the published version are read from the community
// itself over HTTP, past the launcher.
class DemoCommunity : public molvarin::testing::TempAppData {
protected:
  // Built afresh on each call from the community's addresses. APPDATA is set last, so the
  // temporary folder wins over any value already in the map.
  EnvChanges env() const {
    EnvChanges e = fake.env_changes();
    e["APPDATA"] = appdata().string();
    return e;
  }
  // Throws instead of asserting, because gtest's ASSERT macros only work in functions that return
  // void. The result is empty when no answer came, so it is tested before the status is read.
  json get_json(const std::string &path) {
    httplib::Client c(fake.storage);
    auto res = c.Get(path);
    if (!res || res->status != 200) throw std::runtime_error("GET " + path + " failed");
    return json::parse(res->body);
  }
  // The command takes the settings as one string of JSON text, hence the dump inside the
  // arguments. A failed ASSERT here returns from this helper only; the calling test is marked
  // failed but goes on.
  void save_config(const json &config) {
    auto r = invoke("save_config", json{{"config", config.dump()}}, env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Started when gtest constructs the fixture, so the addresses are known before a test body runs.
  testing::DemoCommunityProcess fake;
};

TEST_F(DemoCommunity, ReadyLineNamesEveryAddressOnLoopback) {
  // rfind with position 0 can only match at the very start, so a result of 0 means "begins with".
  // The port differs from run to run and is left out.
  EXPECT_EQ(fake.ready.rfind("fake-community ready http://127.0.0.1:", 0), 0u) << fake.ready;
  for (const char *name :
       {"MOLVARIN_STORAGE_URL", "MOLVARIN_COMMUNITY_URL", "MOLVARIN_WEBAPP_URL", "MOLVARIN_ADOPTIUM_URL",
        "MOLVARIN_DEFAULT_SERVER", "MOLVARIN_BETA_SERVER", "MOLVARIN_EVENT_SERVER", "MOLVARIN_MAP_URL",
        "MOLVARIN_TEST_MAP_URL", "MOLVARIN_SECONDARY_MAP_URL", "MOLVARIN_AVATAR_URL", "MOLVARIN_SOCIAL_URL",
        "MOLVARIN_VIDEO_URL"}) {
    // Has to stop the test here: at() on the next line throws for a name that is absent.
    ASSERT_TRUE(fake.env.count(name)) << name << " missing in: " << fake.ready;
    // Searched anywhere in the value, so it holds for full URLs and for bare host:port values
    // alike.
    EXPECT_NE(fake.env.at(name).find("127.0.0.1:"), std::string::npos) << fake.env.at(name);
  }
}

TEST_F(DemoCommunity, NewcomerSeesAnUpdateAndTheManifestMetadata) {
  auto check = invoke("check_update", json::object(), env());
  ASSERT_EQ(check.exit_code, 0) << check.err;
  // The whole output is compared: the value as JSON and one line end.
  EXPECT_EQ(check.out, "true\n");

  auto meta = invoke("get_modpack_manifest_metadata", json::object(), env());
  ASSERT_EQ(meta.exit_code, 0) << meta.err;
  // The command's value is a string that itself holds JSON text. One parse gives that string, so
  // key order and spacing count in this comparison.
  EXPECT_EQ(json::parse(meta.out), R"({"minecraft_version":"1.20.1","loader":"forge","loader_version":"47.3.0"})");
  auto event_meta = invoke("get_modpack_manifest_metadata", json{{"channel", "event"}}, env());
  EXPECT_EQ(event_meta.exit_code, 0) << event_meta.err;

  // Once the published version is recorded, there is nothing to update.
  json stable = get_json("/modpacks/molvarin-launcher/manifest/manifest.json");
  save_config({{"modpack_version", stable["modpack_version"]}});
  EXPECT_EQ(invoke("check_update", json::object(), env()).out, "false\n");
  // The version recorded for stable does not settle the event channel, which still reports an
  // update.
  EXPECT_EQ(invoke("check_update", json{{"channel", "event"}}, env()).out, "true\n");
  // Beta stays behind the web-app link, then answers from its own manifest.
  EXPECT_EQ(invoke("check_update", json{{"channel", "beta"}}, env()).err, "Beta modpack requires web app link");
  save_config({{"modpack_version", stable["modpack_version"]}, {"web_linked", true}});
  EXPECT_EQ(invoke("check_update", json{{"channel", "beta"}}, env()).out, "true\n");
}

TEST_F(DemoCommunity, InstallsTheFullPackageThenUpgradesByDelta) {
  namespace stdfs = std::filesystem;
  stdfs::path pack = tmp() / "games" / "pack";
  json stable = get_json("/modpacks/molvarin-launcher/manifest/manifest.json");
  const std::string version = stable["modpack_version"];
  // Taken from the manifest, so the later downgrade names a version for which a delta is really
  // offered.
  const std::string previous = stable["delta_packages"][0]["from_version"];
  // download_modpack gets no arguments below, so the target folder must be in the settings first.
  save_config({{"install_path", pack.string()}});

  auto full = invoke("download_modpack", json::object(), env());
  ASSERT_EQ(full.exit_code, 0) << full.err;
  // Only the end is compared, which leaves room for other output before the final value.
  EXPECT_TRUE(full.out.ends_with("\"Installation complete\"\n")) << full.out;
  for (const char *file : {"mods/create-1.20.1-0.5.1.f.jar", "config/molvarin-core-common.toml", "options.txt",
                           "forge-installer.jar", ".launcher/modpack_manifest.json"})
    EXPECT_TRUE(stdfs::is_regular_file(pack / file)) << file;
  // Parsed twice: the printed value is a JSON string, and the text inside it is the settings
  // object.
  json config = json::parse(json::parse(invoke("get_config", json::object(), env()).out).get<std::string>());
  EXPECT_EQ(config["modpack_version"], version);
  const std::string java = config["java_path"];
  // The install itself recorded this path; the test never saved one. It must lie under the pack's
  // own runtime folder.
  EXPECT_EQ(java.rfind((pack / "runtime-java17").string(), 0), 0u) << java;
  EXPECT_EQ(invoke("check_update", json::object(), env()).out, "false\n");

  // A player one version behind gets the delta: the instance is not wiped,
  // the delta's removal list and files are applied.
  molvarin::testing::write_text(pack / "mods" / "molvarin-core-1.3.2.jar", "old core");
  // Belongs to no package, so its survival tells a delta from an install that clears the folder.
  molvarin::testing::write_text(pack / "notes.txt", "the player's own file");
  // With the current jar gone, finding it again afterwards proves that the delta brought it.
  stdfs::remove(pack / "mods" / "molvarin-core-1.4.0.jar");
  // The whole object read back is saved with one member changed, so install_path and java_path
  // stay as the full install left them.
  config["modpack_version"] = previous;
  save_config(config);
  auto delta = invoke("download_modpack", json::object(), env());
  ASSERT_EQ(delta.exit_code, 0) << delta.err;
  EXPECT_TRUE(stdfs::exists(pack / "notes.txt"));
  EXPECT_FALSE(stdfs::exists(pack / "mods" / "molvarin-core-1.3.2.jar"));
  EXPECT_TRUE(stdfs::is_regular_file(pack / "mods" / "molvarin-core-1.4.0.jar"));
  EXPECT_EQ(invoke("check_update", json::object(), env()).out, "false\n");
}

TEST_F(DemoCommunity, PanelsShowNewsChatEventAndALiveServer) {
  auto news = invoke("get_notices_from_db", json::object(), env());
  ASSERT_EQ(news.exit_code, 0) << news.err;
  json all = json::parse(news.out);
  // At least two are needed, or the strict "fewer than all" check on the filtered list could not
  // hold.
  ASSERT_GE(all.size(), 2u) << news.out;
  auto found = invoke("get_notices_from_db", json{{"keyword", "イベント"}}, env());
  ASSERT_EQ(found.exit_code, 0) << found.err;
  json some = json::parse(found.out);
  ASSERT_FALSE(some.empty());
  // Strictly fewer, so a keyword that is ignored fails here.
  EXPECT_LT(some.size(), all.size());
  for (const auto &n : some)
    EXPECT_NE((n["title"].get<std::string>() + n["bodyHtml"].get<std::string>()).find("イベント"), std::string::npos);

  auto chat = invoke("get_chat_history", json{{"source", "event"}}, env());
  ASSERT_EQ(chat.exit_code, 0) << chat.err;
  EXPECT_FALSE(json::parse(chat.out).empty());

  // No host is passed, so the launcher has to choose the server by itself.
  EXPECT_EQ(invoke("check_server_status", json::object(), env()).out, "true\n");

  auto event = invoke("get_event_mode_state", json::object(), env());
  ASSERT_EQ(event.exit_code, 0) << event.err;
  json state = json::parse(event.out);
  EXPECT_EQ(state["enabled"], true);
  EXPECT_EQ(state["reason"], "manifest_exists");
  EXPECT_EQ(state["title"], "ウィンターイベント 2026（デモ）");
}

// The main page's map modes, the account's head and the pack's logo come from the community.
TEST_F(DemoCommunity, ServesMapsHeadsAndTheLogo) {
  for (const char *world : {"lobby", "main", "resource", "nether", "the_end"}) {
    // The address the main page builds for a world, checked the way the page checks it.
    std::string url =
        fake.env.at("MOLVARIN_MAP_URL") + "?worldname=" + world + "&mapname=flat&zoom=3&nopanel=true&hidechat=true";
    auto reach = invoke("check_web_url_reachable", json{{"url", url}, {"timeoutMs", 6000}}, env());
    EXPECT_EQ(reach.out, "true\n") << url << reach.err;
  }
  auto secondary = invoke("check_web_url_reachable",
                          json{{"url", fake.env.at("MOLVARIN_SECONDARY_MAP_URL")}, {"timeoutMs", 6000}}, env());
  EXPECT_EQ(secondary.out, "true\n") << secondary.err;

  httplib::Client c(fake.env.at("MOLVARIN_COMMUNITY_URL"));
  // The page is fetched directly to see that the worldname in the query decides the picture:
  // nether leads to nether.png.
  auto page = c.Get("/map/test/?worldname=nether");
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("/map/tiles/test/nether.png"), std::string::npos) << page->body;
  // The eight bytes that open every PNG file; the content type alone would not show that the body
  // is a picture.
  const std::string png_magic = "\x89PNG\r\n\x1a\n";
  for (const char *path :
       {"/map/tiles/test/nether.png", "/avatar/helm/6d6f6c766172696e64656d6f706c6179/100.png", "/launcher/logo.png"}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res && res->status == 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png") << path;
    EXPECT_EQ(res->body.substr(0, 8), png_magic) << path;
  }
  // Different worlds look different.
  EXPECT_NE(c.Get("/map/tiles/main/main.png")->body, c.Get("/map/tiles/main/the_end.png")->body);
  // An unknown world gets a 404 and no substitute picture; this map calls its ordinary world
  // "main".
  EXPECT_EQ(c.Get("/map/tiles/main/overworld.png")->status, 404);
}

TEST_F(DemoCommunity, PackagesMatchTheSizesAndDigestsTheManifestsGive) {
  httplib::Client c(fake.storage);
  for (const char *channel : {"manifest", "manifest-beta", "manifest-event"}) {
    json m = get_json(std::string("/modpacks/molvarin-launcher/") + channel + "/manifest.json");
    // Size and digest stay json values, so a member that is missing or of the wrong type compares
    // unequal and does not throw.
    auto check = [&](const std::string &url, const json &size, const json &sha256) {
      ASSERT_EQ(url.rfind(fake.storage + "/", 0), 0u) << url;
      auto res = c.Get(url.substr(fake.storage.size()));
      ASSERT_TRUE(res && res->status == 200) << url;
      // The signature of a ZIP file's first entry, which an error page or an empty archive would
      // not have.
      EXPECT_EQ(res->body.substr(0, 4), "PK\x03\x04") << url;
      EXPECT_EQ(json(res->body.size()), size) << url;
      EXPECT_EQ(json(hashing::bytes_hex(res->body)), sha256) << url;
    };
    check(m["modpack_url"], m["modpack_size_bytes"], m["modpack_sha256"]);
    for (const auto &d : m["delta_packages"])
      check(d["url"], d["size_bytes"], d["sha256"]);
  }
}

// Each system gets its Java runtime as its real ones come: tar.gz on Linux,
// a zip with bin/java.exe (the program given with --windows-java) on Windows.
TEST_F(DemoCommunity, ServesEachSystemItsJavaRuntimeArchive) {
  auto runtime = [](const testing::DemoCommunityProcess &community, const std::string &os) {
    httplib::Client c(community.env.at("MOLVARIN_ADOPTIUM_URL"));
    // A redirect would otherwise come back as a 3xx status and fail the check for 200.
    c.set_follow_location(true);
    auto res = c.Get("/v3/binary/latest/17/ga/" + os + "/x64/jre/hotspot/normal/eclipse");
    if (!res || res->status != 200) throw std::runtime_error("no " + os + " runtime");
    return res->body;
  };
  // The archive is opened from a path, so the bytes go to a file first; each call writes the same
  // file again.
  auto java_exe = [&](const std::string &zip_bytes) {
    testing::write_text(tmp() / "runtime.zip", zip_bytes);
    auto archive = zip::Archive::open(tmp() / "runtime.zip");
    if (!archive.ok()) throw std::runtime_error(archive.error());
    for (const auto &e : archive->entries())
      if (e.raw_name == "jdk-17-demo-jre/bin/java.exe") return archive->read(e, 1 << 20).value();
    throw std::runtime_error("no bin/java.exe in the Windows runtime");
  };
  // The two bytes that start gzip data.
  EXPECT_EQ(runtime(fake, "linux").substr(0, 2), "\x1f\x8b");
  // The fixture's community was started without --windows-java, so its java.exe holds a text that
  // says so.
  EXPECT_EQ(java_exe(runtime(fake, "windows")).rfind("demo runtime: no Windows program given", 0), 0u);

  testing::write_text(tmp() / "stand-in.exe", std::string("MZ\0\x90 a Windows program", 24));
  // A second community runs beside the fixture's, because the program is named on the command line
  // at start.
  testing::DemoCommunityProcess given({"--windows-java", (tmp() / "stand-in.exe").string()});
  EXPECT_EQ(java_exe(runtime(given, "windows")), std::string("MZ\0\x90 a Windows program", 24));
}

} // namespace
} // namespace molvarin
