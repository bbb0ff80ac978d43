/*
 * Cuts, slows and alters package downloads from a loopback server and checks that an install
 * continues from the bytes already on disk, or starts over when those bytes cannot be used. A
 * partial file and its resume record work as a pair: the record carries the URL, version, entity
 * tag, total size and byte count that a later command relies on. Some tests let a real install
 * produce the pair, others write it by hand. The last tests cover the rule for stale partials and
 * the log line without any server.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <random>
#include <thread>

#include "modpack/full_install.hpp"
#include "modpack/partials.hpp"
#include "net/http_resume.hpp"
#include "testing/flaky_file_server.hpp"
#include "testing/random_bytes.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using modpack::FullInstallRequest;

// A package of incompressible files, stored, so its size is known in advance.
std::string package(unsigned seed, size_t mods = 3, size_t each = 200 * 1024) {
  // File i is filled from seed + i, so m2.jar of package(1) equals random_bytes(each, 3). The
  // tests use this to name the expected content.
  std::vector<ZipItem> items;
  for (size_t i = 0; i < mods; ++i)
    items.push_back(zfile("mods/m" + std::to_string(i) + ".jar", random_bytes(each, seed + i), 0));
  return build_zip(items);
}

class Resume : public TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    stdfs::create_directories(dl());
    stdfs::create_directories(data_dir() / "logs");
  }
  stdfs::path instance() const { return tmp() / "games" / "pack"; }
  stdfs::path dl() const { return tmp() / "dl"; }
  // The channel has to match the one in request(); otherwise the tests would plant and look for
  // partials that the install never opens.
  stdfs::path partial() const { return modpack::full_package_download_path(dl(), "beta"); }
  // A log that does not exist yet reads as empty text, so a search in it simply finds nothing.
  std::string log() const {
    std::error_code ec;
    return stdfs::exists(data_dir() / "logs" / "launcher.log", ec) ? read_text(data_dir() / "logs" / "launcher.log")
                                                                   : "";
  }
  FullInstallRequest request(std::vector<uint64_t> *done = nullptr) {
    FullInstallRequest r{srv.url("/pack.zip"), "2.0", "beta", instance(), dl()};
    // The callback keeps the raw pointer, so the vector has to outlive the install that uses this
    // request.
    if (done) r.callbacks.download = [done](uint64_t d, uint64_t) { done->push_back(d); };
    return r;
  }
  LoopbackServer srv;
};

TEST_F(Resume, DropAtSixtyPercentCompletesInOneCommand) {
  std::string zip = package(1);
  FlakyFile file(srv, "/pack.zip", zip);
  srv.start();
  file.drop_after({zip.size() * 6 / 10});
  Status st = modpack::install_full_package(request());
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(read_text(instance() / "mods" / "m2.jar"), random_bytes(200 * 1024, 3));
  // A restart from zero would send about 1.6 times the package; one block of slack covers bytes
  // sent but lost at the cut.
  EXPECT_LE(file.sent(), zip.size() + FlakyFile::kBlock);
  // One request for the whole file and one for the rest.
  EXPECT_EQ(file.ranges_seen().size(), 2u);
  EXPECT_NE(log().find("ダウンロードを再開しました ("), std::string::npos);
}

TEST_F(Resume, ServerIgnoringRangesStillCompletes) {
  std::string zip = package(2);
  FlakyFile file(srv, "/pack.zip", zip);
  srv.start();
  // The retry now receives the file from its first byte, so appending that reply to the half on
  // disk would corrupt the package.
  file.honour_ranges(false);
  file.drop_after({zip.size() / 2});
  Status st = modpack::install_full_package(request());
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(read_text(instance() / "mods" / "m0.jar"), random_bytes(200 * 1024, 2));
}

// The next command after a failed one continues from the bytes on disk, and
// its progress starts there.
TEST_F(Resume, NextCommandResumes) {
  std::string zip = package(3);
  FlakyFile file(srv, "/pack.zip", zip);
  srv.start();
  uint64_t cut = zip.size() * 6 / 10;
  // The first reply stops at 60 percent and the next brings nothing, so the command fails instead
  // of finishing by its own retry.
  file.drop_after({cut, 0});
  Status first = modpack::install_full_package(request());
  ASSERT_FALSE(first.ok());
  // rfind with position 0 tests for a prefix; the text after it depends on the network error.
  EXPECT_EQ(first.error().rfind("Failed to download modpack for 2.0: ", 0), 0u) << first.error();
  // A failed download must not leave a half-made instance behind.
  EXPECT_FALSE(stdfs::exists(instance()));

  std::vector<uint64_t> done;
  Status st = modpack::install_full_package(request(&done));
  ASSERT_TRUE(st.ok()) << st.error();
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front(), cut); // the bar starts where the first command stopped
  EXPECT_EQ(done.back(), zip.size());
  // The requested offset must equal the first progress value, or the bar and the transfer would
  // disagree.
  EXPECT_EQ(file.ranges_seen().back(), "bytes=" + std::to_string(done.front()) + "-");
  EXPECT_LE(file.sent(), zip.size() + 3 * FlakyFile::kBlock);
  EXPECT_EQ(read_text(instance() / "mods" / "m1.jar"), random_bytes(200 * 1024, 4));
}

#ifndef _WIN32
// The kill needs a forked copy of this process: Linux only.
// A launcher killed in the middle leaves bytes the next command continues.
TEST_F(Resume, KilledLauncherResumesFromBytesOnDisk) {
  // 3 MiB whose second half trickles for about two seconds: the record is
  // written once a second, when at least a MiB came since the last one.
  std::string zip = package(4, 3, 1024 * 1024);
  FlakyFile file(srv, "/pack.zip", zip);
  srv.start();
  file.slow_after(zip.size() / 2);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the forking thread exists in the child, so the server keeps answering from the parent.
  // _exit skips the test's destructors and teardown in the child, which would otherwise act on
  // files the parent still uses.
  if (child == 0) {
    Status st = modpack::install_full_package(request());
    ::_exit(st.ok() ? 0 : 1);
  }
  uint64_t written = 0;
  // At most 3000 waits of 10 ms, about 30 seconds, until the record covers half of the package.
  for (int i = 0; i < 3000 && written < zip.size() / 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code ec;
    if (!stdfs::exists(http::resume_record_path(partial()), ec)) continue;
    // A record that does not parse is passed over and read again on the next turn.
    auto rec = http::parse_resume_record(read_text(http::resume_record_path(partial())));
    if (rec.ok()) written = rec->written;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Proves that the kill ended the child; a child that finished by itself would leave nothing to
  // resume.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Also catches a wait that ran out before the record got far enough.
  ASSERT_GE(written, zip.size() / 2);

  // Lifts the slowdown, so the second command runs at full speed.
  file.slow_after(UINT64_MAX);
  std::vector<uint64_t> done;
  Status st = modpack::install_full_package(request(&done));
  ASSERT_TRUE(st.ok()) << st.error();
  // The expected start is the count in the record, not the length of the partial file.
  EXPECT_EQ(done.front(), written);
  EXPECT_EQ(file.ranges_seen().back().rfind("bytes=", 0), 0u);
  EXPECT_EQ(read_text(instance() / "mods" / "m2.jar"), random_bytes(1024 * 1024, 6));
}
#endif

// Bytes altered on disk pass the range checks but not the package's: one whole download follows.
TEST_F(Resume, AlteredPartialIsReplacedByWholeDownload) {
  std::string zip = package(5);
  FlakyFile file(srv, "/pack.zip", zip);
  srv.start();
  uint64_t half = zip.size() / 2;
  std::string bad = zip.substr(0, half);
  // Three files of 204,800 bytes put half slightly above 307,200, so half / 2 lies near byte
  // 153,600, within m0.jar. XOR with a nonzero value is certain to change the byte.
  bad[half / 2] ^= 0x55; // inside a stored entry's data: only its CRC-32 tells
  write_text(partial(), bad);
  write_text(http::resume_record_path(partial()),
             http::resume_record_text({srv.url("/pack.zip"), "2.0", "\"v1\"", zip.size(), half}));
  Status st = modpack::install_full_package(request());
  ASSERT_TRUE(st.ok()) << st.error();
  // The first request continues at half; the empty string stands for the second request, which
  // carries no range.
  EXPECT_EQ(file.ranges_seen(), (std::vector<std::string>{"bytes=" + std::to_string(half) + "-", ""}));
  EXPECT_EQ(read_text(instance() / "mods" / "m0.jar"), random_bytes(200 * 1024, 5));
  EXPECT_NE(log().find("downloading it again from the start"), std::string::npos);
}

// The server's file changed since the partial one was written: the new one is installed.
TEST_F(Resume, ChangedFileRestartsFromZero) {
  // Both packages have the same names and lengths and therefore the same size, so the size cannot
  // reveal the change; the entity tag does.
  std::string old_zip = package(6), new_zip = package(7);
  FlakyFile file(srv, "/pack.zip", new_zip, "\"v2\"");
  srv.start();
  uint64_t half = old_zip.size() / 2;
  write_text(partial(), old_zip.substr(0, half));
  write_text(http::resume_record_path(partial()),
             http::resume_record_text({srv.url("/pack.zip"), "2.0", "\"v1\"", old_zip.size(), half}));
  Status st = modpack::install_full_package(request());
  ASSERT_TRUE(st.ok()) << st.error();
  // Exactly one full transfer: no bytes of the new file are spent on continuing the old one.
  EXPECT_EQ(file.sent(), new_zip.size());
  EXPECT_EQ(read_text(instance() / "mods" / "m0.jar"), random_bytes(200 * 1024, 7));
}

// A partial is stale when its channel's manifest no longer names its URL, or when it is too old. A
// partial of another channel is judged by age alone, since this manifest says nothing about its
// URLs: one hour keeps it, eight days does not.
TEST(Partials, StaleRule) {
  auto now = std::chrono::system_clock::now();
  modpack::ModpackManifest m;
  m.modpack_url = "http://h/full.zip";
  m.delta_packages.push_back({});
  m.delta_packages.back().url = "http://h/delta.zip";
  struct Case {
    const char *file;
    const char *url;
    std::chrono::hours age;
    bool stale;
  } cases[] = {
      {"modpack-beta.zip", "http://h/full.zip", std::chrono::hours(1), false},
      {"modpack-beta.zip", "http://h/old-full.zip", std::chrono::hours(1), true},
      {"modpack-delta-beta-from-1.0.zip", "http://h/delta.zip", std::chrono::hours(1), false},
      {"modpack-delta-beta-from-1.0.zip", "http://h/gone.zip", std::chrono::hours(1), true},
      {"modpack-stable.zip", "http://h/other-channel.zip", std::chrono::hours(1), false},
      {"modpack-stable.zip", "http://h/other-channel.zip", std::chrono::hours(24 * 8), true},
      {"modpack-beta.zip", "http://h/full.zip", std::chrono::hours(24 * 8), true},
  };
  for (const auto &c : cases) {
    http::PartialFile p;
    p.file = stdfs::path("/tmp/dl") / c.file;
    p.record.url = c.url;
    // Ages are taken from the same instant that is passed to the rule, so the clock cannot shift a
    // case.
    p.updated = now - c.age;
    EXPECT_EQ(modpack::stale_partial(p, "beta", m, now), c.stale) << c.file << " " << c.url;
  }
}

TEST(Partials, ResumedLogLine) {
  EXPECT_EQ(modpack::resumed_log_line(0), "ダウンロードを再開しました (0.0 MB から)");
  // 125 * 1024 * 1024 plus half of 1024 * 1024 prints as 125.5, so the unit is 1,048,576 bytes.
  EXPECT_EQ(modpack::resumed_log_line(125 * 1024 * 1024 + 512 * 1024), "ダウンロードを再開しました (125.5 MB から)");
}

} // namespace
} // namespace molvarin::testing
