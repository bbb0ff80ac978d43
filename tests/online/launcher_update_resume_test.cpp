// The installer download survives a dropped connection: within one command
// and from one command to the next, never installing bytes that fail the
// signature.
#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "net/http_resume.hpp"
#include "self_update/launcher_update.hpp"
#include "support/strings/base64.hpp"
#include "testing/flaky_file_server.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/null_host.hpp"
#include "testing/random_bytes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
using namespace ::molvarin::self_update;
namespace {

namespace stdfs = std::filesystem;
using molvarin::testing::FlakyFile;
using molvarin::testing::random_bytes;
using molvarin::testing::read_text;

constexpr size_t kSize = 300 * 1024;

class ProgressHost : public molvarin::testing::NullHost {
public:
  Status emit(const std::string &, const json &payload) override {
    std::lock_guard lock(mu);
    if (payload["status"] == "downloading") downloaded.push_back(payload["downloaded_bytes"].get<uint64_t>());
    return {};
  }
  std::mutex mu;
  std::vector<uint64_t> downloaded;
};

class InstallerResume : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    tmpdir.emplace(molvarin::testing::kTempDirVariable, (tmp() / "temp").string());
    stdfs::create_directories(tmp() / "temp");
  }
  stdfs::path installer() { return *installer_path(); }
  stdfs::path partial() {
    stdfs::path p = installer();
    p += ".part";
    return p;
  }
  std::string sign(const std::string &bytes) { return base64::encode(signer.sign(bytes)); }
  Status download(const std::string &bytes, ProgressHost &host, std::string url = {}) {
    if (url.empty()) url = srv.url("/setup");
    return download_launcher_update(url, sign(bytes), emit_to(host), signer.public_key_line());
  }
  // A first command that stops at `cut` and leaves its bytes behind.
  void fail_at(FlakyFile &file, const std::string &bytes, uint64_t cut, std::string url = {}) {
    file.drop_after({cut, 0});
    ProgressHost host;
    auto r = download(bytes, host, url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Download error: ", 0), 0u) << r.error();
    EXPECT_FALSE(stdfs::exists(installer()));
    auto rec = http::parse_resume_record(read_text(http::resume_record_path(partial())));
    ASSERT_TRUE(rec.ok()) << rec.error();
    ASSERT_EQ(rec->written, cut);
  }

  std::optional<molvarin::testing::ScopedEnv> tmpdir;
  molvarin::testing::LoopbackServer srv;
  molvarin::testing::MinisignSigner signer;
};

TEST_F(InstallerResume, DropInOneCommandContinuesWithARange) {
  std::string bytes = random_bytes(kSize, 1);
  FlakyFile file(srv, "/setup", bytes);
  srv.start();
  file.drop_after({kSize * 6 / 10});
  ProgressHost host;
  auto r = download(bytes, host);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_text(installer()) == bytes);
  EXPECT_EQ(file.ranges_seen(), (std::vector<std::string>{"", "bytes=" + std::to_string(kSize * 6 / 10) + "-"}));
  EXPECT_LE(file.sent(), kSize + FlakyFile::kBlock);
  EXPECT_FALSE(stdfs::exists(partial()));
  EXPECT_FALSE(stdfs::exists(http::resume_record_path(partial())));
}

// The next command continues from the bytes on disk; its progress starts there.
TEST_F(InstallerResume, NextCommandResumes) {
  std::string bytes = random_bytes(kSize, 2);
  FlakyFile file(srv, "/setup", bytes);
  srv.start();
  uint64_t cut = kSize / 2;
  fail_at(file, bytes, cut);
  uint64_t before = file.sent();

  ProgressHost host;
  auto r = download(bytes, host);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_text(installer()) == bytes);
  EXPECT_EQ(file.ranges_seen().back(), "bytes=" + std::to_string(cut) + "-");
  EXPECT_EQ(file.sent() - before, kSize - cut);
  ASSERT_FALSE(host.downloaded.empty());
  EXPECT_EQ(host.downloaded.front(), cut);
  EXPECT_EQ(host.downloaded.back(), kSize);
}

// A partial file is continued only while it is still the same file.
TEST_F(InstallerResume, ChangedFileStartsFromZero) {
  struct Case {
    const char *name;
    bool ranges;           // the server answers ranges at all
    bool new_release;      // other bytes and signature at the same address
    std::string range_ask; // the second command's Range header
  } cases[] = {
      {"server ignores ranges", false, false, "bytes=102400-"},
      {"same bytes, new ETag", true, false, "bytes=102400-"},
      {"new release", true, true, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    molvarin::testing::LoopbackServer s;
    std::string bytes = random_bytes(kSize, 3);
    FlakyFile file(s, "/setup", bytes);
    s.start();
    fail_at(file, bytes, 100 * 1024, s.url("/setup"));
    uint64_t before = file.sent();
    file.honour_ranges(c.ranges);
    std::string want = c.new_release ? random_bytes(kSize + 7, 4) : bytes;
    file.set_file(want, "\"v2\"");

    ProgressHost host;
    auto r = download(want, host, s.url("/setup"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(read_text(installer()) == want);
    EXPECT_EQ(file.ranges_seen().back(), c.range_ask);
    EXPECT_EQ(file.sent() - before, want.size()); // the whole file, once
  }
}

// Bytes on disk that were altered after they were written: the signature
// refuses the resumed file and one whole download replaces it.
TEST_F(InstallerResume, AlteredPartialIsReplacedByAWholeDownload) {
  std::string bytes = random_bytes(kSize, 5);
  FlakyFile file(srv, "/setup", bytes);
  srv.start();
  uint64_t cut = kSize / 2;
  fail_at(file, bytes, cut);
  std::string kept = read_text(partial());
  kept[cut / 3] ^= 0x20;
  molvarin::testing::write_text(partial(), kept);

  ProgressHost host;
  auto r = download(bytes, host);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_text(installer()) == bytes);
  std::string rest = "bytes=" + std::to_string(cut) + "-";
  // The failed command's two requests, the resume, then one whole download.
  EXPECT_EQ(file.ranges_seen(), (std::vector<std::string>{"", rest, rest, ""}));
  EXPECT_FALSE(stdfs::exists(partial()));
}

// When the whole download fails the signature too, nothing is left to resume or start.
TEST_F(InstallerResume, RefusedAfterResumeLeavesNothing) {
  std::string bytes = random_bytes(kSize, 6);
  std::string served = bytes;
  served[kSize - 10] ^= 0x01; // past the resumed prefix
  FlakyFile file(srv, "/setup", served);
  srv.start();
  fail_at(file, bytes, kSize / 2);

  ProgressHost host;
  auto r = download(bytes, host);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Installer signature verification failed: ", 0), 0u) << r.error();
  std::string rest = "bytes=" + std::to_string(kSize / 2) + "-";
  EXPECT_EQ(file.ranges_seen(), (std::vector<std::string>{"", rest, rest, ""}));
  EXPECT_FALSE(stdfs::exists(installer()));
  EXPECT_FALSE(stdfs::exists(partial()));
  EXPECT_FALSE(stdfs::exists(http::resume_record_path(partial())));
  EXPECT_FALSE(stdfs::exists(signature_path_of(installer())));
}

} // namespace
} // namespace molvarin::online
