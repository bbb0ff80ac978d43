/*
 * Feeds raw name bytes through the package name functions and compares the exact text or error
 * that comes back. A stored name takes two steps: decode_package_name turns bytes into UTF-8, then
 * package_entry_path turns that text into a relative path or refuses it. Delta packages have their
 * own functions, with different rules for ".." and different error texts. Most tests are tables of
 * literals, while two write a real archive in a temporary folder, so that what zip::Archive reads
 * from it is tested together with the decoder.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <optional>

#include "modpack/entry_names.hpp"
#include "support/archive/zip.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::modpack {
namespace {

TEST(PackageNames, DecodesByFlagMarkAndShiftJis) {
  struct Case {
    std::string raw;
    bool utf8;
    std::string decoded;
    // Unset in most rows. A value here stands for a field whose CRC was already checked, since the
    // decoder receives no CRC.
    std::optional<std::string> unicode_path = std::nullopt;
  };
  const std::string jp = "config/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe8\xa8\xad\xe5\xae\x9a/"
                         "\xe8\xa1\xa8\xe7\xa4\xba.txt"; // config/日本語設定/表示.txt
  // The UTF-16 rows give an explicit length because their zero bytes would otherwise end the
  // string early: FF FE plus three two-byte units is 8. The first of them is split into two
  // literals because a hex escape takes in every hex digit after it, so the "a" would become part
  // of \xFE.
  std::vector<Case> cases = {
      {"mods/a.jar", false, "mods/a.jar"},
      {"\xe6\x97\xa5.txt", true, "\xe6\x97\xa5.txt"},                                      // flagged UTF-8
      {"\x83\x65\x83\x58\x83\x67.txt", false, "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt"}, // Shift_JIS テスト
      {"\x95\x5c.txt", false, "\xe8\xa1\xa8.txt"},                                         // 表, trail byte 0x5C
      {"\x95\x5c\x8e\xa6.txt", false, "\xe8\xa1\xa8\xe7\xa4\xba.txt"},                     // 表示
      {"a\\b", false, "a\\b"},                                                             // 0x5C is a backslash
      {"\xEF\xBB\xBF\xe6\x97\xa5", false, "\xe6\x97\xa5"},                                 // UTF-8 mark dropped
      {std::string("\xFF\xFE"
                   "a\0/\0b\0",
                   8),
       false, "a/b"},                                           // UTF-16LE mark
      {std::string("\xFE\xFF\0a", 4), false, "a"},              // UTF-16BE mark
      {"\x83", false, "\xEF\xBF\xBD"},                          // cut sequence
      {jp, false, jp},                                          // unflagged UTF-8, as Info-ZIP writes it
      {"x.txt", false, "\xe8\xa1\xa8.txt", "\xe8\xa1\xa8.txt"}, // checked Unicode path field
      {"\x95\x5c.txt", false, "\xe6\x97\xa5.txt", "\xe6\x97\xa5.txt"},
      {"x.txt", true, "x.txt", "\xe8\xa1\xa8.txt"}, // the flag wins
  };
  for (const auto &c : cases)
    EXPECT_EQ(decode_package_name(c.raw, c.utf8, c.unicode_path), c.decoded) << c.raw;
}

#ifndef _WIN32
// Debian's zip 3.0 stores UTF-8 names without the flag and without a Unicode
// path field. Linux only: it runs Debian's zip program.
TEST(PackageNames, InfoZipArchiveKeepsItsJapaneseNames) {
  namespace fsys = std::filesystem;
  fsys::path dir = testing::make_temp_dir();
  const std::string name = "config/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe8\xa8\xad\xe5\xae\x9a/"
                           "\xe8\xa1\xa8\xe7\xa4\xba.txt";
  testing::write_text(dir / name, "x");
  // The folder is passed as $0, so the shell never parses its path as script text. The -r option
  // also stores entries for the folders themselves, which the loop below skips.
  auto made = testing::run_process("/bin/sh", {"-c", "cd \"$0\" && zip -q -r pack.zip config", dir.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto archive = zip::Archive::open(dir / "pack.zip");
  ASSERT_TRUE(archive.ok()) << archive.error();
  // Without this flag an archive holding no file entries would pass, because the loop would check
  // nothing.
  bool found = false;
  for (const auto &e : archive->entries()) {
    if (e.is_dir()) continue;
    found = true;
    auto path = package_entry_path(decode_package_name(e.raw_name, e.utf8_flag(), e.unicode_path));
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path->path, name);
  }
  EXPECT_TRUE(found);
  fsys::remove_all(dir);
}
#endif

// The field counts only while its CRC-32 matches the stored name.
TEST(PackageNames, UnicodePathFieldNeedsAMatchingCrc) {
  auto field = [](const std::string &raw, const std::string &utf8, uint32_t crc_delta) {
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(raw.data()), raw.size())) + crc_delta;
    std::string f;
    // Writes the low byte first, as zip fields are stored: put(0x7075, 2) appends 0x75, then 0x70.
    auto put = [&](uint64_t v, int n) {
      for (int i = 0; i < n; i++)
        f += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0x7075, 2);
    // The size counts what follows it: one byte, four CRC bytes and the name. For the first
    // entry's 7-byte name that is 12.
    put(5 + utf8.size(), 2);
    put(1, 1);
    put(crc, 4);
    return f + utf8;
  };
  auto good = testing::zfile("x.txt", "a");
  good.extra = field("x.txt", "\xe8\xa1\xa8.txt", 0);
  auto stale = testing::zfile("y.txt", "b");
  // The delta of 1 makes the stored CRC differ from that of "y.txt", as when a tool renames an
  // entry but leaves its old field behind.
  stale.extra = field("y.txt", "\xe7\xa4\xba.txt", 1);
  std::filesystem::path dir = testing::make_temp_dir();
  testing::write_zip(dir / "u.zip", {good, stale});
  {
    // Closed before the folder goes: Windows removes no open file.
    auto archive = zip::Archive::open(dir / "u.zip");
    ASSERT_TRUE(archive.ok()) << archive.error();
    const auto &entries = archive->entries();
    ASSERT_EQ(entries.size(), 2u);
    // The flag is passed as false because a flagged name ignores the field, and the test would
    // then show nothing about it.
    EXPECT_EQ(decode_package_name(entries[0].raw_name, false, entries[0].unicode_path), "\xe8\xa1\xa8.txt");
    EXPECT_EQ(decode_package_name(entries[1].raw_name, false, entries[1].unicode_path), "y.txt");
  }
  std::filesystem::remove_all(dir);
}

TEST(PackageNames, PathRule) {
  struct Case {
    std::string name;
    std::string path; // empty: refused
    // Set when the name ends in a separator of either kind.
    bool dir = false;
  };
  // Any ".." part is refused, even in "a/.." where it would not climb out of the root. A "." part
  // is dropped in the middle of a name but refused at its start, and "..." is an ordinary name.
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
      // The message quotes the name as it was given, with its backslashes not yet turned into
      // slashes.
      EXPECT_EQ(r.error(), "Zip entry contains invalid path: " + c.name);
    } else {
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(r->path, c.path);
      EXPECT_EQ(r->dir, c.dir) << c.name;
    }
  }
}

// Delete lists are read as entry names are: UTF-8 when valid, else CP932.
TEST(DeltaNames, DeleteListDecoding) {
  struct Case {
    std::string bytes, text;
  };
  // Only the mark is dropped and the bytes converted. Line ends stay as they were, so a "\r" is
  // still there for whoever splits the list.
  const Case cases[] = {
      {"mods/a.jar\n", "mods/a.jar\n"},
      {"\xEF\xBB\xBFmods/a.jar\r\n", "mods/a.jar\r\n"},                                               // Notepad's mark
      {"mods/\xe3\x81\x82.jar\n", "mods/\xe3\x81\x82.jar\n"},                                         // UTF-8
      {"mods/\x82\xa0.jar\nconfig/\x95\\.txt\n", "mods/\xe3\x81\x82.jar\nconfig/\xe8\xa1\xa8.txt\n"}, // Shift_JIS
  };
  for (const auto &c : cases)
    EXPECT_EQ(decode_delete_list(c.bytes), c.text) << c.bytes;
}

TEST(DeltaNames, EntryPathDepthRule) {
  struct Case {
    std::string name;
    bool ok;
    std::string path;
  };
  // Here ".." is allowed while the depth stays at zero or above. "files/x/../y" goes 1, 2, 1, 2
  // and gives "files/y"; "a/../../x" goes 1, 0, -1 and is refused. "a/../" ends at depth zero,
  // which is accepted with an empty path.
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
  // Stricter than the entry rule above: "mods/../x" is refused although it stays inside. A drive
  // prefix counts as absolute only where it leads once "./" is dropped, so "./C:x" is refused and
  // "mods/C:x" is kept. "..\0" reports the control character, not the traversal.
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
