/*
 * Checks the low-level file helpers, then the local calendar and the system's name. Most file
 * tests make a file in a temporary folder, open it through open_file or open_stream and hand the
 * raw handle from get() to the helper under test. The result is then read back by path,
 * independently of that handle. Where Windows and Linux differ in permission bits, links, folders
 * or time steps, the expectations are chosen at compile time.
 */
#include "support/files/file_io.hpp"

#include <gtest/gtest.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#endif

#include <cstdio>
#include <filesystem>

#include "support/files/fs.hpp"
#include "support/system/system.hpp"
#include "support/time/clock.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

class FileIo : public testing::TempAppData {};

// The mask keeps the nine read, write and execute bits, so the values compare directly with the
// octal modes asked for.
unsigned mode_of(const stdfs::path &p) { return testing::mode_bits(p) & 0777; }

// The bits a file gets on Linux; Windows files carry none, and every writable
// file reads as 0666 whatever was asked.
constexpr unsigned linux_bits(unsigned mode) { return testing::kFilesKeepExecutableBits ? mode : 0666; }

#ifndef _WIN32
// Windows names are UTF-16: bytes that are not UTF-8 cannot name a file there.
TEST_F(FileIo, NarrowPathKeepsTheBytesCLibrariesOpen) {
  // Not valid UTF-8: the name must still reach fopen byte for byte.
  for (const char *name : {"plain.txt", "\xE3\x81\x82.txt", "bad-\xFF\xFE.txt"}) {
    stdfs::path p = tmp() / name;
    write_text(p, name);
    std::string narrow = fs::narrow_path(p);
    // On these systems native() is the raw byte string, so this compares byte for byte, and the
    // fopen below proves that the name finds the file.
    EXPECT_EQ(narrow, p.native());
    fs::UniqueFile f(std::fopen(narrow.c_str(), "rb"));
    ASSERT_TRUE(f) << narrow;
  }
}
#endif

TEST_F(FileIo, OpensForEachUseAsDescribed) {
  struct Case {
    const char *what;
    bool existing;
    fs::OpenFor use;
    bool opens;
    std::string content_after; // after writing "new" through the handle
  };
  // Update creates a missing file but does not empty an existing one: "new" overwrites the first
  // three bytes of "old text" and leaves "new text". Replace empties the file first, so "new" is
  // all that remains.
  for (const auto &c : {
           Case{"read missing", false, fs::OpenFor::Read, false, ""},
           Case{"read existing", true, fs::OpenFor::Read, true, "old text"},
           Case{"update missing", false, fs::OpenFor::Update, true, "new"},
           Case{"update existing", true, fs::OpenFor::Update, true, "new text"},
           Case{"replace missing", false, fs::OpenFor::Replace, true, "new"},
           Case{"replace existing", true, fs::OpenFor::Replace, true, "new"},
       }) {
    SCOPED_TRACE(c.what);
    stdfs::path p = tmp() / "f.txt";
    // The cases share one path, so the file of the previous case has to go first. Removing a
    // missing file is not an error.
    stdfs::remove(p);
    if (c.existing) write_text(p, "old text");
    auto fd = fs::open_file(p, c.use);
    ASSERT_EQ(fd.ok(), c.opens);
    if (!fd.ok()) {
      EXPECT_NE(fd.error().find("No such file or directory"), std::string::npos) << fd.error();
      continue;
    }
    if (c.use != fs::OpenFor::Read) { ASSERT_TRUE(fs::write_all(fd->get(), "new").ok()); }
    fd->reset();
    EXPECT_EQ(read_text(p), c.content_after);
  }
}

#ifndef _WIN32
// MinGW's library cannot make symbolic links on Windows.
TEST_F(FileIo, RefusesALinkOnlyWhenAsked) {
  stdfs::path target = tmp() / "target.txt";
  stdfs::path link = tmp() / "link.txt";
  write_text(target, "kept");
  stdfs::create_symlink(target, link);
  // The first option refuses a link as the last part of the path. Replace would otherwise empty
  // the target, so its content is checked after the refusal.
  auto refused = fs::open_file(link, fs::OpenFor::Replace, {true, 0600});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("os error"), std::string::npos) << refused.error();
  EXPECT_EQ(read_text(target), "kept");
  // Without the option the link is followed, and it is the target that gets emptied.
  ASSERT_TRUE(fs::open_file(link, fs::OpenFor::Replace).ok());
  EXPECT_EQ(read_text(target), "");
}
#endif

TEST_F(FileIo, ReadAtLeavesThePositionAlone) {
  stdfs::path p = tmp() / "f.bin";
  write_text(p, "0123456789");
  auto fd = fs::open_file(p, fs::OpenFor::Read);
  ASSERT_TRUE(fd.ok());
  char buf[16] = {};
  // Three bytes from offset 5. The read_some that follows still starts at 0, which shows that the
  // position did not move.
  auto n = fs::read_at(fd->get(), buf, 3, 5);
  ASSERT_TRUE(n.ok());
  // The buffer is not ended with a zero after a read, so the returned count sets the length of the
  // string.
  EXPECT_EQ(std::string(buf, *n), "567");
  n = fs::read_some(fd->get(), buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "0123456789");
  n = fs::read_some(fd->get(), buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  // The end of the file is a successful read of zero bytes, not an error.
  EXPECT_EQ(*n, 0u);
  // Four bytes are asked for at offset 8 of 10, so a short count of two comes back.
  n = fs::read_at(fd->get(), buf, 4, 8);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "89");

  auto copy = fs::duplicate(fd->get());
  ASSERT_TRUE(copy.ok());
  // Closing the original must not close the duplicate, which is read next.
  fd->reset();
  n = fs::read_at(copy->get(), buf, 2, 0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "01");
}

TEST_F(FileIo, TellsRegularFilesFromFolders) {
  stdfs::path p = tmp() / "f.bin";
  write_text(p, "12345");
  auto file = fs::open_file(p, fs::OpenFor::Read);
  auto dir = fs::open_file(tmp(), fs::OpenFor::Read);
#ifdef _WIN32
  // The C runtime opens no folder: a folder is never taken for a file.
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Permission denied (os error 13)");
  auto fi = fs::file_info(file->get());
  ASSERT_TRUE(fi.ok());
  EXPECT_TRUE(fi->regular);
  EXPECT_EQ(fi->size, 5u);
#else
  // Here a folder does open for reading, so a caller has to ask file_info before treating the
  // handle as a file.
  ASSERT_TRUE(file.ok() && dir.ok());
  auto fi = fs::file_info(file->get());
  auto di = fs::file_info(dir->get());
  ASSERT_TRUE(fi.ok() && di.ok());
  EXPECT_TRUE(fi->regular);
  EXPECT_EQ(fi->size, 5u);
  EXPECT_FALSE(di->regular);
#endif
}

TEST_F(FileIo, SetsAndAddsPermissionBits) {
  stdfs::path p = tmp() / "tool";
  auto fd = fs::open_file(p, fs::OpenFor::Replace, {false, 0600});
  ASSERT_TRUE(fd.ok());
  EXPECT_EQ(mode_of(p), linux_bits(0600));
  ASSERT_TRUE(fs::set_permissions(fd->get(), 0640).ok());
  EXPECT_EQ(mode_of(p), linux_bits(0640));
  // Adding keeps the bits already there: 0640 with 0111 gives 0751, whereas set_permissions above
  // replaced the whole mode.
  ASSERT_TRUE(fs::add_permissions(fd->get(), 0111).ok());
  EXPECT_EQ(mode_of(p), linux_bits(0751));
}

TEST_F(FileIo, StreamCutLeavesThePositionAtTheCut) {
  stdfs::path p = tmp() / "part";
  write_text(p, "0123456789");
  auto f = fs::open_stream(p, fs::OpenFor::Update);
  ASSERT_TRUE(f.ok());
  // Leaves "0123" with the position at 4, so the next write continues there and gives "0123ab".
  // Were the position not moved, the text would land elsewhere.
  ASSERT_TRUE(fs::cut_stream(f->get(), 4).ok());
  std::fputs("ab", f->get());
  ASSERT_TRUE(fs::flush_stream_to_disk(f->get()).ok());
  EXPECT_EQ(read_text(p), "0123ab");
  // Bytes still in the stream's buffer count too: they are cut away, not written after.
  std::fputs("cdef", f->get());
  // Six bytes are on disk and "cdef" may still be buffered. The cut has to deal with the buffer as
  // well, or a later flush would bring those four bytes back.
  ASSERT_TRUE(fs::cut_stream(f->get(), 6).ok());
  ASSERT_TRUE(fs::cut_stream(f->get(), 6).ok()); // already that size
  std::fputs("!", f->get());
  ASSERT_TRUE(fs::flush_stream_to_disk(f->get()).ok());
  EXPECT_EQ(read_text(p), "0123ab!");
  f->reset();

  auto missing = fs::open_stream(tmp() / "new", fs::OpenFor::Update, {false, 0600});
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(mode_of(tmp() / "new"), linux_bits(0600));
  // Replace creates a missing file but not its missing parent folder.
  EXPECT_FALSE(fs::open_stream(tmp() / "no" / "such", fs::OpenFor::Replace).ok());
}

TEST_F(FileIo, StampsOnlyRegularFiles) {
  stdfs::path p = tmp() / "f.bin";
  write_text(p, "12345");
#ifdef _WIN32
  // Windows keeps times in 100 ns steps since 1601.
  const uint64_t ticks = (1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567;
  // FILETIME holds the 64-bit count as two 32-bit halves, low half first.
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
  ::CloseHandle(h);
  // The 1234567 extra ticks of 100 ns are 123456700 ns, so the last two digits are zero.
  const int64_t expected_ns = 1700000000123456700;
#else
  // The first entry is the access time, which is left alone; the second sets the modification
  // time.
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  const int64_t expected_ns = 1700000000123456789;
#endif
  auto s = fs::regular_file_stamp(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 5u);
  EXPECT_EQ(s->mtime_ns, expected_ns);
  // A folder and a missing path both give an empty result, so a caller cannot tell them apart from
  // the stamp alone.
  EXPECT_FALSE(fs::regular_file_stamp(tmp()));
  EXPECT_FALSE(fs::regular_file_stamp(tmp() / "missing"));
}

// The offset comes from the system's calendar, east of UTC positive.
TEST(Calendar, LocalTimeCarriesTheZoneOffset) {
  // In a TZ string the sign counts hours west of UTC, the reverse of the offset: "XJT-9" is 9
  // hours east, or 32400 seconds, and "XNT+3:30" is -12600. The eastern case also crosses midnight
  // into the next day.
  struct Case {
    const char *tz;
    long offset;
    const char *rfc3339;
  };
  const auto t =
      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) + std::chrono::microseconds(250);
  for (const auto &c : {
           Case{"UTC0", 0, "2023-11-14T22:13:20.000250+00:00"},
           Case{"XJT-9", 9 * 3600, "2023-11-15T07:13:20.000250+09:00"},
           Case{"XNT+3:30", -(3 * 3600 + 1800), "2023-11-14T18:43:20.000250-03:30"},
       }) {
    // The C library may keep the old zone until tzset runs, so it is called after each change and
    // once more after the loop.
    testing::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(clock::local_time(t).utc_offset, c.offset) << c.tz;
    EXPECT_EQ(clock::rfc3339_local(t), c.rfc3339) << c.tz;
    // The same instant read as UTC must stay 22:13 whatever zone is set.
    std::tm utc = clock::utc_time(t);
    EXPECT_EQ(utc.tm_hour, 22) << c.tz;
    EXPECT_EQ(utc.tm_min, 13) << c.tz;
  }
  ::tzset();
}

TEST(SystemName, NamesThisMachine) {
  auto s = platform::system_name();
  ASSERT_TRUE(s);
#ifdef _WIN32
  // The true version as "major.minor": the test program's manifest claims no
  // Windows, so GetVersionEx would say 6.2 on every Windows since 8 (and the
  // Wine prefix is set to Windows 10).
  auto dot = s->release.find('.');
  ASSERT_NE(dot, std::string::npos) << s->release;
  EXPECT_GE(std::stoi(s->release.substr(0, dot)), 10) << s->release;
  EXPECT_EQ(s->release.find_first_not_of("0123456789."), std::string::npos) << s->release;
  EXPECT_EQ(s->machine, "x86_64");
#else
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  // The values differ from one machine to the next, so they are compared with what uname reports
  // here.
  EXPECT_EQ(s->machine, u.machine);
  EXPECT_EQ(s->release, u.release);
#endif
}

} // namespace
} // namespace molvarin
