// What a path names as the system walks it.
#include <gtest/gtest.h>

#include "support/files/paths.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// Plain files and folders, which every system can make.
class PathsWithoutLinks : public TempAppData {};

TEST_F(PathsWithoutLinks, ResolveKindsAndCuts) {
  stdfs::create_directories(tmp() / "a/b");
  write_text(tmp() / "file.txt", "0123456789");
  // The temp folder may itself be reached through a link, so the expected paths are built on its
  // resolved form.
  auto base = fs::resolve_path(tmp());
  ASSERT_TRUE(base.ok()) << base.error();
  // Names that do not exist are still walked: "missing/.." cancels out, and the absent c/new is
  // kept at the end of the result.
  const std::pair<stdfs::path, stdfs::path> cases[] = {
      {tmp() / "missing/../file.txt", *base / "file.txt"},
      {tmp() / "a/./b/../c/new", *base / "a/c/new"},
      {tmp() / "a/b/", *base / "a/b"},
  };
  for (const auto &[in, want] : cases) {
    auto got = fs::resolve_path(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error();
    EXPECT_EQ(*got, want.lexically_normal()) << in;
  }
  EXPECT_EQ(fs::entry_kind(tmp() / "file.txt"), fs::EntryKind::File);
  EXPECT_EQ(fs::entry_kind(tmp() / "a"), fs::EntryKind::Directory);
  EXPECT_EQ(fs::entry_kind(tmp() / "nothing"), fs::EntryKind::Missing);
  auto same = fs::same_file_system(tmp() / "a/b", tmp() / "file.txt");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE(*same);
  // A missing path gives an error, not a plain "no", so callers must check ok() before they read
  // the answer.
  EXPECT_FALSE(fs::same_file_system(tmp() / "nothing", tmp()).ok());

  ASSERT_TRUE(fs::cut_file(tmp() / "file.txt", 4).ok());
  EXPECT_EQ(read_text(tmp() / "file.txt"), "0123");
  ASSERT_TRUE(fs::cut_file(tmp() / "file.txt", 8).ok()); // never longer
  EXPECT_EQ(read_text(tmp() / "file.txt"), "0123");
  // Even a cut to length 0 is refused for a folder or a missing file, so the result depends on
  // what the path names.
  EXPECT_FALSE(fs::cut_file(tmp() / "a", 0).ok());
  EXPECT_FALSE(fs::cut_file(tmp() / "nothing", 0).ok());
}

// MinGW's library cannot make symbolic links on Windows.
#ifndef _WIN32
class Paths : public TempAppData {
protected:
  // The base set-up runs first, since the whole tree is placed under tmp(). The links cover an
  // absolute target, a relative one (read from the folder that holds the link), a target whose
  // last name alone is missing, one whose parent folders are missing too, and two links that point
  // at each other.
  void SetUp() override {
    TempAppData::SetUp();
    stdfs::create_directories(tmp() / "drive2/games/pack");
    write_text(tmp() / "file.txt", "x");
    stdfs::create_directory_symlink(tmp() / "drive2/games/pack", tmp() / "pack");
    stdfs::create_directory_symlink("drive2/games", tmp() / "rel");
    stdfs::create_directory_symlink(tmp() / "drive2/games/moved-away", tmp() / "aside");
    stdfs::create_directory_symlink(tmp() / "unplugged/games/pack", tmp() / "unplugged-pack");
    stdfs::create_symlink("loop2", tmp() / "loop1");
    stdfs::create_symlink("loop1", tmp() / "loop2");
  }
};

TEST_F(Paths, ResolveWalksLinksAndDotDotAsTheSystemDoes) {
  // The expected texts are built on tmp() as it stands, so this test needs a temp path with no
  // links in it.
  const stdfs::path real = tmp() / "drive2/games";
  struct Case {
    stdfs::path in;
    // After the "ERR " mark only the beginning of the message is compared, because its end holds
    // the link's target or the system's own wording.
    std::string want; // resolved, or the start of the error
  };
  // For rel/pack/mods/new, rel leads to drive2/games, pack is a real folder there, and the absent
  // mods/new is appended. A link to a missing target is followed when the target's parent exists,
  // as with aside, and refused when it does not, as with unplugged-pack.
  const Case cases[] = {
      {tmp() / "pack", (real / "pack").string()},
      {tmp() / "pack/", (real / "pack").string()},
      {tmp() / "pack/../pack-beta", (real / "pack-beta").string()}, // the link's target's parent
      {tmp() / "rel/pack/mods/new", (real / "pack/mods/new").string()},
      {tmp() / "missing/../file.txt", (tmp() / "file.txt").string()},
      {tmp() / "aside", (real / "moved-away").string()}, // the target is gone for a moment
      {tmp() / "unplugged-pack", "ERR " + (tmp() / "unplugged-pack").string() + " is a link to "},
      {tmp() / "loop1", "ERR " + (tmp() / "loop1").string() + " is a link that cannot be followed: "},
  };
  for (const auto &c : cases) {
    auto got = fs::resolve_path(c.in);
    if (c.want.rfind("ERR ", 0) == 0) {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(got.error().rfind(c.want.substr(4), 0), 0u) << got.error();
    } else {
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error();
      EXPECT_EQ(got->string(), c.want) << c.in;
    }
  }
}

TEST_F(Paths, EntryKindNeverFollowsLinks) {
  EXPECT_EQ(fs::entry_kind(tmp() / "file.txt"), fs::EntryKind::File);
  EXPECT_EQ(fs::entry_kind(tmp() / "drive2"), fs::EntryKind::Directory);
  EXPECT_EQ(fs::entry_kind(tmp() / "pack"), fs::EntryKind::Link);
  // The target of aside does not exist, yet the link itself does, so it must not count as Missing.
  EXPECT_EQ(fs::entry_kind(tmp() / "aside"), fs::EntryKind::Link);
  EXPECT_EQ(fs::entry_kind(tmp() / "nothing"), fs::EntryKind::Missing);
  // A path that goes on below a plain file counts as missing, the same as an absent name.
  EXPECT_EQ(fs::entry_kind(tmp() / "file.txt/below"), fs::EntryKind::Missing);
  EXPECT_EQ(fs::entry_kind("/dev/null"), fs::EntryKind::Other);
}

TEST_F(Paths, CutFileOnlyShortensRegularFiles) {
  write_text(tmp() / "partial", "0123456789");
  ASSERT_TRUE(fs::cut_file(tmp() / "partial", 4).ok());
  EXPECT_EQ(read_text(tmp() / "partial"), "0123");
  ASSERT_TRUE(fs::cut_file(tmp() / "partial", 8).ok()); // never longer
  EXPECT_EQ(read_text(tmp() / "partial"), "0123");
  stdfs::create_symlink(tmp() / "file.txt", tmp() / "link");
  // Following the link would have emptied file.txt, so the test also reads the target back to see
  // that it still holds its one byte.
  EXPECT_FALSE(fs::cut_file(tmp() / "link", 0).ok());
  EXPECT_EQ(read_text(tmp() / "file.txt"), "x");
}

#endif

} // namespace
} // namespace molvarin::testing
