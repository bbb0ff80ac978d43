/*
 * Runs the update check and the manifest metadata query against a fake storage server whose
 * replies are set per path. Each test fills the reply map and, where needed, the settings file,
 * then compares the result or error text and sometimes the number of requests. The two commands
 * differ on bad statuses: the update check answers false, while the metadata query returns an
 * error. The last test sends the same commands through the launcher and checks its output and exit
 * codes.
 */
#include "modpack/update_check.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <map>

#include "net/http.hpp"
#include "store/settings.hpp"
#include "testing/loopback_server.hpp"
#include "testing/process_run.hpp"
#include "testing/silent_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::modpack {
namespace {

// The channel selects the directory, so a request for the wrong channel reaches another path and
// gets that path's reply, or a 404.
constexpr const char *kStablePath = "/modpacks/molvarin-launcher/manifest/manifest.json";
constexpr const char *kBetaPath = "/modpacks/molvarin-launcher/manifest-beta/manifest.json";
constexpr const char *kEventPath = "/modpacks/molvarin-launcher/manifest-event/manifest.json";

// Fake distribution storage: each path answers a status and a body.
class FakeStorage : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    // The route is registered before the server starts. Replies are looked up at request time, so
    // a test can change them between calls.
    srv_.server.Get(R"(/modpacks/.*)", [this](const httplib::Request &req, httplib::Response &res) {
      ++requests_;
      auto it = replies_.find(req.path);
      if (it == replies_.end()) {
        res.status = 404;
        res.set_content("<html>not found</html>", "text/html");
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    // The address is known only once the server runs, which is why the override lives in an
    // optional and is filled here.
    storage_.emplace("MOLVARIN_STORAGE_URL", srv_.start());
  }
  void TearDown() override {
    // Takes back the environment override before the server it points to goes away.
    storage_.reset();
    // UnreachableStorage has stopped the server already, so this must tolerate a second stop.
    srv_.stop();
    TempAppData::TearDown();
  }
  void serve(const char *path, std::string body, int status = 200) { replies_[path] = {status, std::move(body)}; }
  // Every call starts from a default configuration, so fields set by an earlier call do not carry
  // over. A failed assertion in here leaves this helper only, not the calling test.
  void settings(const std::function<void(store::LauncherConfig &)> &edit) {
    store::LauncherConfig c;
    edit(c);
    ASSERT_TRUE(store::store_settings(c).ok());
  }
  std::string storage_url() const { return srv_.base(); }

  testing::LoopbackServer srv_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  // Atomic because the handler counts on a server thread while the test reads the value.
  std::atomic<int> requests_{0};
  std::optional<testing::ScopedEnv> storage_;
};

// The extra text goes in directly after a complete field, so it has to begin with a comma, as in
// ,"loader":"fabric".
std::string manifest(const std::string &version, const std::string &extra = "") {
  return R"({"modpack_version":")" + version + R"(","modpack_url":"https://x/p.zip")" + extra + "}";
}

TEST_F(FakeStorage, CheckUpdateWithoutSettingsFileIsTrue) {
  serve(kStablePath, manifest("1.0"));
  auto r = check_update(std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  // With no settings there is no installed version to match, so an update is reported.
  EXPECT_EQ(*r, json(true));
  // Asking must not create the settings file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "config" / "settings.json"));
}

TEST_F(FakeStorage, CheckUpdateComparesTheChannelsVersionExactly) {
  serve(kStablePath, manifest("1.0"));
  serve(kBetaPath, manifest("2.0"));
  serve(kEventPath, manifest("ev-1"));
  struct Case {
    std::optional<std::string> arg;
    std::optional<std::string> stable, beta, event;
    bool want;
  } cases[] = {
      {std::nullopt, "1.0", std::nullopt, std::nullopt, false},
      {std::nullopt, "1.0 ", std::nullopt, std::nullopt, true}, // no trimming
      {std::nullopt, "1.0.0", std::nullopt, std::nullopt, true},
      {"BETA", "1.0", "2.0", std::nullopt, false},
      {"beta", "2.0", std::nullopt, std::nullopt, true}, // beta reads its own field
      {"Event", std::nullopt, std::nullopt, "ev-1", false},
      {"event", "ev-1", std::nullopt, std::nullopt, true},
      {"EV-1", "1.0", std::nullopt, std::nullopt, false}, // unknown text: stable
  };
  for (const auto &c : cases) {
    settings([&](store::LauncherConfig &s) {
      // Without the link the beta cases would end in the gate's error instead of a comparison.
      s.web_linked = true;
      s.modpack_version = c.stable;
      s.modpack_version_beta = c.beta;
      s.modpack_version_event = c.event;
    });
    auto r = check_update(c.arg);
    ASSERT_TRUE(r.ok()) << r.error();
    // The result is a JSON boolean: true when the stored version differs from the manifest's or is
    // absent.
    EXPECT_EQ(*r, json(c.want)) << c.arg.value_or("<none>");
  }
}

TEST_F(FakeStorage, CheckUpdateStatusAndBodyFailures) {
  auto missing = check_update(std::nullopt);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, json(false)); // 404 is "no update", not an error

  serve(kStablePath, manifest("1.0"), 503);
  // The body is a valid manifest and the version is not installed, so only the 503 can explain the
  // false.
  EXPECT_EQ(*check_update(std::nullopt), json(false));

  // With status 200 the body counts, and a manifest without its URL is an error rather than "no
  // update".
  serve(kStablePath, R"({"modpack_version":"1.0"})");
  auto invalid = check_update(std::nullopt);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "missing field `modpack_url`"); // the reader's text, no prefix

  // No argument is passed below, so the channel comes from the settings and the event manifest is
  // the one read.
  settings([](store::LauncherConfig &s) { s.modpack_channel = "event"; });
  serve(kEventPath, manifest("e", R"(,"java_major_version":17.5)"));
  auto fractional = check_update(std::nullopt);
  ASSERT_FALSE(fractional.ok());
  EXPECT_EQ(fractional.error().find("invalid type: floating point"), 0u) << fractional.error();
}

// A storage that takes the connection and never answers: the same prefixed
// error, within the page's wait limit.
TEST_F(FakeStorage, SilentStorageIsAPrefixedErrorWithinTheLimit) {
  testing::SilentServer silent;
  // Shadows the fixture's override. It is destroyed when the test body ends, before TearDown
  // resets the outer one, so the two unwind in reverse order.
  testing::ScopedEnv storage("MOLVARIN_STORAGE_URL", silent.base());
  auto started = std::chrono::steady_clock::now();
  auto r = check_update(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to fetch manifest: ", 0), 0u) << r.error();
  // Three seconds of slack for a slow machine on top of the limit itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, http::kPageWaitLimit + std::chrono::seconds(3));
}

TEST_F(FakeStorage, BetaGateComesBeforeAnyRequest) {
  serve(kBetaPath, manifest("2.0"));
  // web_linked keeps its default, which does not open the gate.
  settings([](store::LauncherConfig &s) {
    s.modpack_channel = "beta";
    s.install_path = "/nonexistent/instance";
  });
  auto a = check_update(std::nullopt);
  // The channel now comes from the argument, in mixed case, and meets the same gate as the one
  // from the settings.
  auto b = get_modpack_manifest_metadata("BeTa");
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error(), "Beta modpack requires web app link");
  EXPECT_EQ(b.error(), "Beta modpack requires web app link");
  // The beta manifest is available, so a count of zero shows that the gate comes before the fetch.
  EXPECT_EQ(requests_.load(), 0);
}

TEST_F(FakeStorage, SettingsReadFailureIsReturned) {
  // An unreadable file is an error, unlike a missing one, which counts as nothing installed.
  testing::write_text(data_dir() / "config" / "settings.json", "{not json");
  auto r = check_update(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(requests_.load(), 0);
}

TEST_F(FakeStorage, MetadataTexts) {
  // The loader is trimmed and lower-cased, so " Fabric " becomes fabric, while minecraft_version
  // keeps its spaces. Missing fields fall back to 1.20.1, forge and an empty loader version; a
  // null loader version is treated like a missing one.
  struct Case {
    std::string body;
    int status;
    bool ok;
    std::string want;
  } cases[] = {
      {manifest("1", R"(,"loader":" Fabric ","loader_version":"0.16.9","minecraft_version":"1.21.1")"), 200, true,
       R"({"minecraft_version":"1.21.1","loader":"fabric","loader_version":"0.16.9"})"},
      {manifest("1"), 200, true, R"({"minecraft_version":"1.20.1","loader":"forge","loader_version":""})"},
      {manifest("1", R"(,"loader":"NeoForge","minecraft_version":" 1.21 ","loader_version":null)"), 200, true,
       R"({"minecraft_version":" 1.21 ","loader":"neoforge","loader_version":""})"},
      {manifest("1", R"(,"loader":"Quilt")"), 200, false, "Unsupported mod loader: quilt"},
      {manifest("1"), 404, false, "Failed to fetch manifest: HTTP 404 Not Found"},
      {manifest("1"), 599, false, "Failed to fetch manifest: HTTP 599 <unknown status code>"},
      {R"({"modpack_url":"u"})", 200, false, "Invalid manifest: missing field `modpack_version`"},
      {R"({"modpack_version":"1","modpack_url":"u","modpack_url":"v"})", 200, false,
       "Invalid manifest: duplicate field `modpack_url`"},
  };
  for (const auto &c : cases) {
    serve(kStablePath, c.body, c.status);
    auto r = get_modpack_manifest_metadata(std::nullopt);
    ASSERT_EQ(r.ok(), c.ok) << c.body << " -> " << (r.ok() ? r->dump() : r.error());
    if (c.ok) {
      // The value is a JSON string that contains the JSON text, not an object, so key order and
      // spacing count too.
      EXPECT_EQ(*r, json(c.want));
    } else {
      EXPECT_EQ(r.error(), c.want);
    }
  }
}

TEST_F(FakeStorage, UnreachableStorage) {
  // The override still names the old address, where nothing listens any more.
  srv_.stop();
  auto meta = get_modpack_manifest_metadata(std::nullopt);
  ASSERT_FALSE(meta.ok());
  EXPECT_EQ(meta.error().rfind("Failed to fetch manifest: Couldn't connect to server", 0), 0u) << meta.error();
  // The same prefix: the page tells an unreachable storage from a missing install.
  auto update = check_update(std::nullopt);
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error().rfind("Failed to fetch manifest: Couldn't connect to server", 0), 0u) << update.error();
}

TEST_F(FakeStorage, CommandsThroughTheLauncher) {
  serve(kEventPath, manifest("ev", R"(,"loader":"fabric","loader_version":"1")"));
  // The launcher gets the temporary data directory and the fake storage through its environment.
  testing::EnvChanges env{{"APPDATA", appdata().string()}, {"MOLVARIN_STORAGE_URL", storage_url()}};
  auto update = testing::invoke("check_update", {{"channel", "EVENT"}}, env);
  EXPECT_EQ(update.exit_code, 0) << update.err;
  // Nothing is installed in the event channel, so the answer is true, printed as JSON with a
  // newline.
  EXPECT_EQ(update.out, "true\n");
  auto meta = testing::invoke("get_modpack_manifest_metadata", {{"channel", "event"}}, env);
  EXPECT_EQ(meta.exit_code, 0) << meta.err;
  // The metadata is a string in the result, so printing it as JSON escapes its inner quotes.
  EXPECT_EQ(meta.out, R"("{\"minecraft_version\":\"1.20.1\",\"loader\":\"fabric\",\"loader_version\":\"1\"}")"
                      "\n");
  // A number where the channel text belongs has to fail the command.
  auto bad = testing::invoke("check_update", {{"channel", 5}}, env);
  EXPECT_EQ(bad.exit_code, 1);
}

} // namespace
} // namespace molvarin::modpack
