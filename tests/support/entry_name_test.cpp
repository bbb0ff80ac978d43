/*
 * Covers how a raw archive entry name becomes a relative path: decode turns its bytes into UTF-8,
 * and check splits it into components and refuses whatever could leave the target folder. Results
 * use forward slashes whatever the input used.
 */
#include <gtest/gtest.h>

#include "support/entry_name.hpp"

namespace molvarin::entry_name {
namespace {

TEST(EntryName, PlainComponentsOnly) {
  struct Case {
    std::string raw;
    std::optional<std::string> path; // nullopt: refused
    bool dir = false;
  };
  // Doubled slashes and an inner "." are dropped, yet a leading "./" is refused. Any ".." is
  // refused too, even in "mods/..", which would stay inside; a leading dot in a name such as
  // ".hidden" is fine.
  const Case cases[] = {
      {"mods/a.jar", "mods/a.jar"},
      {"config\\x\\y.toml", "config/x/y.toml"},
      {"mods//a.jar", "mods/a.jar"},
      {"mods/./a.jar", "mods/a.jar"},
      {"mods/", "mods", true},
      {"pack/mods/", "pack/mods", true},
      {"../evil", std::nullopt},
      {"mods/../../evil", std::nullopt},
      {"mods/..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:/Windows/x", std::nullopt},
      {"c:x", std::nullopt},
      {"./mods/a.jar", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {".hidden/file", ".hidden/file"},
  };
  for (const auto &c : cases) {
    auto r = check(c.raw);
    if (!c.path) {
      ASSERT_FALSE(r.ok()) << c.raw;
      // The error repeats the raw name, not a cleaned-up one.
      EXPECT_EQ(r.error(), "Zip entry contains invalid path: " + c.raw);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.raw << ": " << r.error();
    EXPECT_EQ(r->path, *c.path);
    EXPECT_EQ(r->dir, c.dir) << c.raw;
  }
}

TEST(EntryName, DecodingFollowsTheByteOrderMark) {
  // Shift_JIS for "設定/a" (no mark), UTF-8 with a mark, UTF-16LE with a mark.
  EXPECT_EQ(decode("\x90\xdd\x92\xe8/a"), "\xe8\xa8\xad\xe5\xae\x9a/a");
  EXPECT_EQ(decode("\xEF\xBB\xBF\xe8\xa8\xad/a"), "\xe8\xa8\xad/a");
  // The length is given because the zero bytes would end a C string early: two bytes of mark plus
  // three two-byte characters make 8.
  EXPECT_EQ(decode(std::string("\xFF\xFE"
                               "a\0/\0b\0",
                               8)),
            "a/b");
  // In Shift_JIS 0x5C stays a backslash, so it separates components.
  EXPECT_EQ(check("dir\\file")->path, "dir/file");
}

} // namespace
} // namespace molvarin::entry_name
