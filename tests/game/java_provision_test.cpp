/*
 * Runs the download and unpacking of a Java runtime, and the choice of Java at launch, against a
 * loopback HTTP server. The fixture points MOLVARIN_ADOPTIUM_URL at that server, which redirects a
 * request for Java 17 to an archive held in memory and answers other versions with 404. The tests
 * then check the returned path, the files under the instance folder, the saved settings and a
 * request counter, which shows whether a Java already on disk was used without a download.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixtures.hpp"
#include "game/launch_java.hpp"
#include "install/java.hpp"
#include "store/settings.hpp"
#include "testing/loopback_server.hpp"
#include "testing/random_bytes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

namespace fsys = std::filesystem;
using testing::kJavaExe;
using testing::kRuntimeArchive;
using testing::read_text;
using testing::write_text;

// A loopback Adoptium: /v3/binary/latest/<n>/... redirects to the archive.
class Provision : public testing::TempAppData {
protected:
  // The routes are registered before start(), and env is filled after it because start() returns
  // the address. The instance folder is named but not created, so a test can check that a failed
  // call leaves no folder behind.
  void SetUp() override {
    TempAppData::SetUp();
    archive17 = testing::runtime_archive("17.0.9");
    server.server.Get(R"(/v3/binary/latest/(\d+)/ga/)" + std::string(testing::kAdoptiumOs) +
                          R"(/(x64|aarch64)/jre/hotspot/normal/eclipse)",
                      [this](const httplib::Request &req, httplib::Response &res) {
                        // Counts requests for the version address only, not for the archive, so
                        // one full download adds exactly one.
                        hits++;
                        if (req.get_param_value("project") != "jdk" || req.matches[1] != "17") {
                          res.status = 404;
                          res.set_content("{\"errorMessage\":\"No releases match the request\"}", "application/json");
                          return;
                        }
                        res.set_redirect("/files/OpenJDK17U-jre.tar.gz");
                      });
    // The handler reads archive17 when the request comes, so a test can swap the archive after
    // SetUp.
    server.server.Get("/files/OpenJDK17U-jre.tar.gz", [this](const httplib::Request &, httplib::Response &res) {
      res.set_content(archive17, "application/x-gzip");
    });
    env.emplace("MOLVARIN_ADOPTIUM_URL", server.start());
    instance = tmp() / "inst";
  }
  testing::LoopbackServer server;
  std::optional<testing::ScopedEnv> env;
  std::string archive17;
  std::atomic<int> hits{0};
  fsys::path instance;
};

TEST_F(Provision, DownloadsUnpacksAndThenReuses) {
  auto r = provision_java_runtime(instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, instance / "runtime-java17" / "jdk-17.0.9+9-jre" / "bin" / kJavaExe);
  EXPECT_EQ(probe_java_major(*r), 17u);
  EXPECT_FALSE(fsys::exists(instance / kRuntimeArchive));
  EXPECT_EQ(hits, 1);
  ASSERT_TRUE(provision_java_runtime(instance, 17).ok());
  EXPECT_EQ(hits, 1);
}

TEST_F(Provision, NotFoundIsReportedAndNothingWritten) {
  // 99 fits the route's pattern but fails the handler's check for 17. The error carries the HTTP
  // status, not the JSON message.
  auto r = provision_java_runtime(instance, 99);
  EXPECT_EQ(r.error(), "Failed to download JRE: 404 Not Found");
  EXPECT_FALSE(fsys::exists(instance));
}

// The archive goes to its file as it arrives: half of it is on disk while the
// server still holds back the rest.
TEST_F(Provision, ArchiveIsStreamedToItsFile) {
  // Random bytes hardly compress, so the archive stays near 4 MiB and its half, about 2 MiB, is
  // far above the 64 KiB allowance used below.
  std::string noise = testing::random_bytes(4 << 20, 1);
  std::string body = testing::runtime_archive("17.0.9", "jdk", noise);

  std::atomic<bool> seen_on_disk{false};
  testing::LoopbackServer slow;
  fsys::path file = instance / kRuntimeArchive;
  slow.server.Get(R"(/v3/binary/latest/17/.*)", [&](const httplib::Request &, httplib::Response &res) {
    res.set_content_provider(body.size(), "application/x-gzip", [&](size_t offset, size_t, httplib::DataSink &sink) {
      size_t half = body.size() / 2;
      if (offset == 0) {
        sink.write(body.data(), half);
        // Waits about 10 seconds at most (1000 polls of 10 ms), so a client that held the archive
        // in memory would fail the check on seen_on_disk instead of hanging the test.
        for (int i = 0; i < 1000 && !seen_on_disk; i++) {
          std::error_code ec;
          // When the file is missing, file_size returns the largest value, which passes the
          // comparison, so ec must be checked too.
          if (fsys::file_size(file, ec) >= half - 65536 && !ec) seen_on_disk = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
      }
      sink.write(body.data() + offset, body.size() - offset);
      return true;
    });
  });
  testing::ScopedEnv url("MOLVARIN_ADOPTIUM_URL", slow.start());
  auto r = provision_java_runtime(instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(seen_on_disk);
  EXPECT_EQ(read_text(instance / "runtime-java17" / "jdk" / "lib" / "modules"), noise);
  EXPECT_FALSE(fsys::exists(file));
}

TEST_F(Provision, ArchiveWithoutJava) {
  archive17 = testing::runtime_archive_of({{"jdk/README", "no java here"}});
  auto r = provision_java_runtime(instance, 17);
  EXPECT_EQ(r.error(), "Failed to find java.exe after extraction.");
  // Unlike after a success, the archive is still on disk when no Java was found in it.
  EXPECT_TRUE(fsys::exists(instance / kRuntimeArchive));
}

TEST_F(Provision, LaunchSelectionKeepsANewerJava) {
  auto j21 = tmp() / "j21" / kJavaExe;
  testing::write_fake_java(j21, testing::openjdk_version_line("21.0.2"));
  store::LauncherConfig c;
  c.java_path = j21.string();
  ASSERT_TRUE(store::store_settings(c).ok());
  auto before = read_text(data_dir() / "config" / "settings.json");
  // Java 21 satisfies the required 17, so the configured path is returned and the settings file
  // stays the same byte for byte.
  auto r = select_launch_java(c, false, instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, j21);
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(read_text(data_dir() / "config" / "settings.json"), before);
}

TEST_F(Provision, LaunchSelectionReplacesAnOldJavaAndRecordsIt) {
  auto j8 = tmp() / "j8" / kJavaExe;
  testing::write_fake_java(j8, "java version \"1.8.0_392\"");
  store::LauncherConfig c;
  c.java_path = j8.string();
  // 1.8.0_392 counts as Java 8, below 17, so a runtime is provisioned. The test stores no settings
  // itself, so the path read back below was written by this call.
  auto r = select_launch_java(c, false, instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  auto want = instance / "runtime-java17" / "jdk-17.0.9+9-jre" / "bin" / kJavaExe;
  EXPECT_EQ(*r, want);
  EXPECT_EQ(store::load_settings()->java_path, want.string());
}

TEST_F(Provision, EventChannelPrefersTheModpackJavaAndRecordsTheEventSlot) {
#ifdef _WIN32
  auto shipped = instance / "runtime" / "bin" / "JAVA.EXE";
#else
  auto shipped = instance / "runtime" / "bin" / "JAVA";
#endif
  testing::write_fake_java(shipped, testing::openjdk_version_line("17.0.2"));
  store::LauncherConfig c;
  c.java_path = "/nonexistent/java";
  ASSERT_TRUE(store::store_settings(c).ok());
  // With true as the second argument the modpack's Java is taken and its path goes to
  // java_path_event, while java_path keeps its value even though it points nowhere.
  auto r = select_launch_java(c, true, instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, shipped);
  auto saved = store::load_settings();
  EXPECT_EQ(saved->java_path_event, shipped.string());
  EXPECT_EQ(saved->java_path, "/nonexistent/java");
  EXPECT_EQ(hits, 0);
}

TEST_F(Provision, LaunchSelectionRecordsAnUnpackedRuntimeWithoutDownloading) {
  auto existing = instance / "runtime-java17" / "jdk" / "bin" / kJavaExe;
  testing::write_fake_java(existing, testing::openjdk_version_line("17.0.9"));
  store::LauncherConfig c;
  auto r = select_launch_java(c, false, instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, existing);
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(store::load_settings()->java_path, existing.string());
}

// The launch read its settings a while ago; what the player saved since stays.
TEST_F(Provision, LaunchSelectionWritesOnlyTheJavaMemberOverNewerSettings) {
  auto j8 = tmp() / "j8" / kJavaExe;
  testing::write_fake_java(j8, "java version \"1.8.0_392\"");
  store::LauncherConfig c;
  c.java_path = j8.string();
  ASSERT_TRUE(store::store_settings(c).ok());
  store::LauncherConfig saved_by_page = c;
  saved_by_page.jvm_args = "-Dsaved.meanwhile=1";
  saved_by_page.memory_allocation = 6144;
  ASSERT_TRUE(store::store_settings(saved_by_page).ok());

  // c is now older than the settings file: writing it back whole would lose the JVM arguments and
  // the 6144 saved in between.
  auto r = select_launch_java(c, false, instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  auto after = store::load_settings();
  EXPECT_EQ(after->java_path, r->string());
  EXPECT_EQ(after->jvm_args, "-Dsaved.meanwhile=1");
  EXPECT_EQ(after->memory_allocation, 6144u);
}

TEST_F(Provision, LaunchSelectionWrapsProvisioningErrors) {
  store::LauncherConfig c;
  // The server offers only 17, so 21 gets a 404, and the launch puts its own text before the
  // download's message.
  auto r = select_launch_java(c, false, instance, 21);
  EXPECT_EQ(r.error(), "Failed to install required Java 21: Failed to download JRE: 404 Not Found");
}

} // namespace
} // namespace molvarin::game
