// Copies that keep a file's time and bits, links, the swap of two folders and
// the lock check, on real files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/files/file_copy.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::fs {
namespace {

using molvarin::testing::read_text;
using molvarin::testing::write_text;
namespace fsys = std::filesystem;

class FileCopy : public molvarin::testing::TempAppData {};

TEST_F(FileCopy, ACopyKeepsTimeAndBitsAndNeverOverwrites) {
  fsys::path src = tmp() / "r.0.0.mca", dst = tmp() / "copy.mca";
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131);
  write_text(src, bytes);
#ifndef _WIN32
  ::chmod(src.c_str(), 0640);
#endif
  // Whole seconds: MinGW's library sets file times to the second.
  auto when = std::chrono::floor<std::chrono::seconds>(fsys::file_time_type::clock::now() - std::chrono::hours(5));
  fsys::last_write_time(src, when);

  auto m = copy_file_clone(src, dst, {.read_only = true});
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(read_text(dst), bytes);
  EXPECT_EQ(fsys::last_write_time(dst), when);
#ifdef _WIN32
  // No Unix bits: read-only is the file's one write bit.
  EXPECT_EQ(fsys::status(dst).permissions() & fsys::perms::owner_write, fsys::perms::none);
#else
  EXPECT_EQ(fsys::status(dst).permissions(), fsys::perms::owner_read | fsys::perms::group_read);
#endif
  auto a = entry_stat(src), b = entry_stat(dst);
  EXPECT_NE(a->inode, b->inode);
  EXPECT_EQ(a->mtime_ns, b->mtime_ns);

  // An existing target stays as it is.
  write_text(tmp() / "taken", "mine");
  EXPECT_FALSE(copy_file_clone(src, tmp() / "taken").ok());
  EXPECT_EQ(read_text(tmp() / "taken"), "mine");
  // A missing source leaves no target.
  EXPECT_FALSE(copy_file_clone(tmp() / "missing", tmp() / "none").ok());
  EXPECT_FALSE(fsys::exists(tmp() / "none"));

  auto w = copy_file_clone(dst, tmp() / "writable", {.owner_writable = true});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_NE(fsys::status(tmp() / "writable").permissions() & fsys::perms::owner_write, fsys::perms::none);
}

TEST_F(FileCopy, LinksShareTheFileAndSwapsExchangeFolders) {
  write_text(tmp() / "a" / "f", "A");
  write_text(tmp() / "b" / "f", "B");
  ASSERT_TRUE(hard_link(tmp() / "a" / "f", tmp() / "link").ok());
  EXPECT_EQ(entry_stat(tmp() / "link")->inode, entry_stat(tmp() / "a" / "f")->inode);
  EXPECT_EQ(entry_stat(tmp() / "link")->links, 2u);
  EXPECT_FALSE(hard_link(tmp() / "a" / "f", tmp() / "link").ok());

  auto swapped = exchange_paths(tmp() / "a", tmp() / "b");
  ASSERT_TRUE(swapped.ok()) << swapped.error();
  if (*swapped) {
    EXPECT_EQ(read_text(tmp() / "a" / "f"), "B");
    EXPECT_EQ(read_text(tmp() / "b" / "f"), "A");
  }
  EXPECT_FALSE(exchange_paths(tmp() / "a", tmp() / "missing").ok());
  EXPECT_EQ(entry_stat(tmp() / "a")->kind, EntryStat::Kind::Folder);
  EXPECT_FALSE(entry_stat(tmp() / "missing"));
}

#ifndef _WIN32
// The other process is a fork holding a record lock, as Java takes one.
TEST_F(FileCopy, ALockHeldByAnotherProcessIsSeen) {
  fsys::path lock = tmp() / "session.lock";
  EXPECT_FALSE(*locked_by_other(lock)) << "a missing file is not locked";
  write_text(lock, "x");
  EXPECT_FALSE(*locked_by_other(lock));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(lock.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &l) != 0) ::_exit(1);
    (void)!::write(ready[1], "1", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(*locked_by_other(lock));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(*locked_by_other(lock));
  ::close(ready[0]);
  ::close(ready[1]);
}

#endif

} // namespace
} // namespace molvarin::fs
