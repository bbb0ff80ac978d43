// The runtime archive download survives a dropped connection, within one
// call and from one call to the next, and a resumed archive that fails its
// checksum is never unpacked.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "install/java.hpp"
#include "net/http_resume.hpp"
#include "testing/flaky_file_server.hpp"
#include "testing/random_bytes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

namespace fsys = std::filesystem;
using testing::FlakyFile;
using testing::read_text;
using testing::write_text;

// A runtime whose archive is mostly incompressible, so that it is large
// enough to be cut in the middle.
std::string bulky_runtime(unsigned seed) {
  return testing::runtime_archive("17.0.9", "jdk", testing::random_bytes(300 * 1024, seed));
}

// A loopback Adoptium whose address redirects to one flaky archive, as the real one does.
class JavaResume : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    fsys::create_directories(data_dir() / "logs");
    archive = bulky_runtime(1);
    file.emplace(server, "/files/jre", archive);
    server.server.Get(R"(/v3/binary/latest/17/ga/)" + std::string(testing::kAdoptiumOs) +
                          R"(/(x64|aarch64)/jre/hotspot/normal/eclipse)",
                      [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/files/jre"); });
    env.emplace("MOLVARIN_ADOPTIUM_URL", server.start());
    instance = tmp() / "inst";
  }
  fsys::path partial() const { return instance / testing::kRuntimeArchive; }
  fsys::path java() const { return instance / "runtime-java17" / "jdk" / "bin" / testing::kJavaExe; }
  // A first call that stops at `cut` and leaves its bytes behind.
  void fail_at(uint64_t cut) {
    file->drop_after({cut, 0});
    auto r = provision_java_runtime(instance, 17);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(fsys::exists(java()));
    auto rec = http::parse_resume_record(read_text(http::resume_record_path(partial())));
    ASSERT_TRUE(rec.ok()) << rec.error();
    ASSERT_EQ(rec->written, cut);
  }
  std::string log() const { return read_text(data_dir() / "logs" / "launcher.log"); }

  testing::LoopbackServer server;
  std::optional<FlakyFile> file;
  std::optional<testing::ScopedEnv> env;
  std::string archive;
  fsys::path instance;
};

TEST_F(JavaResume, DropInOneCallContinuesWithARange) {
  uint64_t cut = archive.size() * 6 / 10;
  file->drop_after({cut});
  auto r = provision_java_runtime(instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, java());
  EXPECT_EQ(probe_java_major(*r), 17u);
  EXPECT_EQ(file->ranges_seen(), (std::vector<std::string>{"", "bytes=" + std::to_string(cut) + "-"}));
  EXPECT_LE(file->sent(), archive.size() + FlakyFile::kBlock);
  EXPECT_FALSE(fsys::exists(partial()));
  EXPECT_FALSE(fsys::exists(http::resume_record_path(partial())));
  EXPECT_NE(log().find("ダウンロードを再開しました ("), std::string::npos);
}

TEST_F(JavaResume, NextCallResumes) {
  uint64_t cut = archive.size() / 2;
  fail_at(cut);
  uint64_t before = file->sent();
  auto r = provision_java_runtime(instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(probe_java_major(*r), 17u);
  EXPECT_EQ(file->ranges_seen().back(), "bytes=" + std::to_string(cut) + "-");
  EXPECT_EQ(file->sent() - before, archive.size() - cut);
  EXPECT_FALSE(fsys::exists(partial()));
}

// A partial archive is continued only while the server still has the same file.
TEST_F(JavaResume, ChangedFileStartsFromZero) {
  struct Case {
    const char *name;
    bool ranges;
    bool new_build; // other bytes under the same address
  } cases[] = {
      {"server ignores ranges", false, false},
      {"same bytes, new ETag", true, false},
      {"new build", true, true},
  };
  unsigned seed = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(instance);
    file->honour_ranges(true);
    file->set_file(archive, "\"v1\"");
    uint64_t cut = archive.size() / 3;
    fail_at(cut);
    uint64_t before = file->sent();
    file->honour_ranges(c.ranges);
    std::string want = c.new_build ? bulky_runtime(++seed) : archive;
    file->set_file(want, "\"v2\"");

    auto r = provision_java_runtime(instance, 17);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(file->ranges_seen().back(), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(file->sent() - before, want.size()); // the whole file, once
    EXPECT_EQ(probe_java_major(*r), 17u);
  }
}

// Bytes on disk altered after they were written: the gzip checksum refuses
// the resumed archive and one whole download replaces it.
TEST_F(JavaResume, AlteredPartialIsReplacedByAWholeDownload) {
  uint64_t cut = archive.size() / 2;
  fail_at(cut);
  std::string kept = read_text(partial());
  kept[cut / 2] ^= 0x20;
  write_text(partial(), kept);

  auto r = provision_java_runtime(instance, 17);
  ASSERT_TRUE(r.ok()) << r.error();
  std::string rest = "bytes=" + std::to_string(cut) + "-";
  // The failed call's two requests, the resume, then one whole download.
  EXPECT_EQ(file->ranges_seen(), (std::vector<std::string>{"", rest, rest, ""}));
  EXPECT_EQ(probe_java_major(*r), 17u);
  EXPECT_NE(log().find("Resumed JRE download was refused; downloading it again from the start."), std::string::npos);
}

// When the whole download fails its checksum too, nothing is unpacked and
// nothing is left to resume.
TEST_F(JavaResume, RefusedAfterResumeLeavesNothing) {
  std::string served = archive;
  // Past the resumed prefix, in the last file's bytes (a zip ends with its
  // directory, which no checksum covers).
  served[archive.size() - 1000] ^= 0x01;
  file->set_file(served, "\"v1\"");
  uint64_t cut = archive.size() / 2;
  fail_at(cut);

  auto r = provision_java_runtime(instance, 17);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Damaged archive: ", 0), 0u) << r.error();
  std::string rest = "bytes=" + std::to_string(cut) + "-";
  EXPECT_EQ(file->ranges_seen(), (std::vector<std::string>{"", rest, rest, ""}));
  EXPECT_FALSE(fsys::exists(partial()));
  EXPECT_FALSE(fsys::exists(http::resume_record_path(partial())));
  EXPECT_FALSE(fsys::exists(instance / "runtime-java17"));
}

} // namespace
} // namespace molvarin::game
