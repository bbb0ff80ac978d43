#include <gtest/gtest.h>

#include "modpack/entry_names.hpp"

namespace molvarin::modpack {
namespace {

TEST(PackageNames, DecodesByFlagMarkAndShiftJis) {
  struct Case {
    std::string raw;
    bool utf8;
    std::string decoded;
  };
  std::vector<Case> cases = {
      {"mods/a.jar", false, "mods/a.jar"},
      {"\xe6\x97\xa5.txt", true, "\xe6\x97\xa5.txt"},                                      // flagged UTF-8
      {"\x83\x65\x83\x58\x83\x67.txt", false, "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt"}, // Shift_JIS テスト
      {"\x95\x5c.txt", false, "\xe8\xa1\xa8.txt"},                                         // 表, trail byte 0x5C
      {"a\\b", false, "a\\b"},                                                             // 0x5C is a backslash
      {"\xEF\xBB\xBF\xe6\x97\xa5", false, "\xe6\x97\xa5"},                                 // UTF-8 mark dropped
      {std::string("\xFF\xFE"
                   "a\0/\0b\0",
                   8),
       false, "a/b"},                              // UTF-16LE mark
      {std::string("\xFE\xFF\0a", 4), false, "a"}, // UTF-16BE mark
      {"\x83", false, "\xEF\xBF\xBD"},             // cut sequence
  };
  for (const auto &c : cases)
    EXPECT_EQ(decode_package_name(c.raw, c.utf8), c.decoded) << c.raw;
}

TEST(PackageNames, PathRule) {
  struct Case {
    std::string name;
    std::string path; // empty: refused
    bool dir = false;
  };
  std::vector<Case> cases = {
      {"mods/a.jar", "mods/a.jar"},
      {"config\\x\\y.toml", "config/x/y.toml"},
      {"config\\", "config", true},
      {"a//b/./c/", "a/b/c", true},
      {".hidden/x", ".hidden/x"},
      {"a/...", "a/..."},
      {"../evil", ""},
      {"a/../../evil", ""},
      {"a/..", ""},
      {"..\\evil", ""},
      {"/etc/passwd", ""},
      {"\\root.txt", ""},
      {"C:/x", ""},
      {"c:x", ""},
      {"\\\\server\\share\\x", ""},
      {"//server/share/x", ""},
      {"./x", ""},
      {".", ""},
      {"", ""},
      {std::string("a\0b", 3), ""},
      {"mods/a\x01.jar", ""},
      {"a\tb", ""},
      {"a\x7f", ""},
  };
  for (const auto &c : cases) {
    auto r = package_entry_path(c.name);
    if (c.path.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), "Zip entry contains invalid path: " + c.name);
    } else {
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(r->path, c.path);
      EXPECT_EQ(r->dir, c.dir) << c.name;
    }
  }
}

TEST(DeltaNames, DecodesCp437UnlessFlagged) {
  EXPECT_EQ(decode_delta_name("caf\x82", false), "caf\xc3\xa9");
  EXPECT_EQ(decode_delta_name("caf\xc3\xa9", true), "caf\xc3\xa9");
}

TEST(DeltaNames, EntryPathDepthRule) {
  struct Case {
    std::string name;
    bool ok;
    std::string path;
  };
  std::vector<Case> cases = {
      {"files/mods/a.jar", true, "files/mods/a.jar"},
      {"files/x/../y", true, "files/y"},
      {"files\\mods\\b.jar", true, "files/mods/b.jar"},
      {"./files/z", true, "files/z"},
      {"a/../", true, ""},
      {"../x", false, ""},
      {"a/../../x", false, ""},
      {"/abs", false, ""},
      {"\\abs", false, ""},
      {"D:rel", false, ""},
      {std::string("a\0", 2), false, ""},
      {std::string("files/..\0/x", 11), false, ""},
      {"files/a\nb", false, ""},
      // A drive prefix that only leads once ".." has dropped what stood before it.
      {"x/../D:rel", false, ""},
      {"x/../D:/abs", false, ""},
      {"x/../y/D:rel", true, "y/D:rel"},
  };
  for (const auto &c : cases) {
    auto r = delta_entry_path(c.name);
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(r->path, c.path);
    else
      EXPECT_EQ(r.error(), "Zip entry contains invalid path");
  }
}

TEST(DeltaNames, RelativePathCheck) {
  const std::string abs = "Absolute path is not allowed in delta package";
  const std::string up = "Parent directory traversal is not allowed in delta package";
  const std::string ctl = "Control character is not allowed in delta package";
  struct Case {
    std::string path;
    std::string result; // path or error
  };
  std::vector<Case> cases = {
      {"mods/old.jar", "mods/old.jar"},
      {"mods\\old.jar", "mods/old.jar"},
      {"config/", "config"},
      {"/etc/x", abs},
      {"\\x", abs},
      {"C:\\x", abs},
      {"\\\\srv\\s", abs},
      {"./C:x", abs},
      {".\\D:\\x", abs},
      {"mods/C:x", "mods/C:x"},
      {"../x", up},
      {"mods/../x", up},
      {"mods\\..\\x", up},
      {"mods/..", up},
      {".", ""},
      {std::string("..\0", 3), ctl},
      {std::string("\0", 1), ctl},
      {std::string("config\0text", 11), ctl},
      {"mods/a\rb", ctl},
  };
  for (const auto &c : cases) {
    auto r = delta_relative_path(c.path);
    EXPECT_EQ(r.ok() ? *r : r.error(), c.result) << c.path;
  }
}

} // namespace
} // namespace molvarin::modpack
