#include "support/files/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>

#include "support/files/unique_fd.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const auto &c : {
           Case{"plain", "plain"},
           Case{"\xE3\x81\x82", "\xE3\x81\x82"}, // あ
           Case{"\x81\x82x", r + r + "x"},       // tail of a cut character
           Case{"a\xE3\x81", "a" + r},           // truncated at the end
           Case{"\xC0\xAF", r + r},              // overlong
           Case{"\xED\xA0\x80", r + r + r},      // surrogate
           Case{"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + r},
       }) {
    EXPECT_EQ(fs::utf8_lossy(c.in), c.out);
    EXPECT_EQ(fs::is_valid_utf8(c.in), c.in == c.out);
  }
}

class AtomicWrite : public molvarin::testing::TempAppData {};

TEST_F(AtomicWrite, ReplacesWholeFileAndKeepsOldContentOnFailure) {
  auto p = tmp() / "settings.json";
  ASSERT_TRUE(fs::write_file_atomic(p, "first").ok());
  ASSERT_TRUE(fs::write_file_atomic(p, "second", fs::Privacy::OwnerOnly).ok());
  EXPECT_EQ(fs::read_file(p).value(), "second");
  EXPECT_EQ(molvarin::testing::mode_bits(p) & 0777, molvarin::testing::kOwnerOnlyFileMode);

#ifndef _WIN32
  // A disk that fills up mid-write (a file size limit stands in for it; Windows
  // has no such limit): the write fails and the old content stays whole.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto failed = fs::write_file_atomic(p, std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(fs::read_file(p).value(), "second");
#endif
  // No temporary files are left behind beside it.
  int count = 0;
  for (auto &e : std::filesystem::directory_iterator(tmp()))
    count += e.path().filename().string().starts_with("settings.json");
  EXPECT_EQ(count, 1);
}

TEST(UniqueFd, OwnsItsDescriptorUntilClosedOrMoved) {
#ifdef _WIN32
  // The C runtime's descriptors: a closed one has no handle behind it.
  auto is_open = [](int fd) { return ::_get_osfhandle(fd) != -1; };
  int p[2];
  ASSERT_EQ(::_pipe(p, 64, _O_BINARY), 0);
#else
  auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; };
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
#endif
  {
    fs::UniqueFd read_end(p[0]);
    fs::UniqueFd write_end(p[1]);
    fs::UniqueFd moved(std::move(write_end));
    EXPECT_FALSE(write_end);
    EXPECT_EQ(moved.get(), p[1]);
    EXPECT_TRUE(moved.close());
    EXPECT_FALSE(is_open(p[1]));
    EXPECT_TRUE(moved.close()); // closing twice is harmless
    EXPECT_TRUE(is_open(p[0]));
  }
  EXPECT_FALSE(is_open(p[0])); // closed when it went out of scope
}

TEST(OsErrorText, NamesTheSystemError) {
  auto r = fs::read_file("/nonexistent/file");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace molvarin
