/*
 * Unpacks real .tar.gz files and checks damaged ones. The fixture packs a small tree with the
 * system's tar, extract_tar_gz unpacks it into a separate folder, and the tests inspect what
 * arrived on disk. Extraction passes entry names through a callback, here plain, which returns a
 * target or an error that ends the unpacking. check_gzip is tested apart from extraction, because
 * the two notice different kinds of damage.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/archive/tar.hpp"
#include "support/process/process.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::archive {
namespace {

namespace fsys = std::filesystem;
using testing::read_text;
using testing::write_text;

// Plain names only, enough to see the rule applied.
Result<EntryTarget> plain(std::string_view raw) {
  std::string name(raw);
  // The empty test must come first, since front() on an empty string is undefined. Any ".." is
  // refused, even inside a name such as "a..b".
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
    return err("Zip entry contains invalid path: " + name);
  // A trailing slash marks a folder: "jre/bin/" becomes "jre/bin" with the flag set. A lone "/"
  // was refused above, so the name cannot end up empty here.
  bool dir = name.back() == '/';
  if (dir) name.pop_back();
  return EntryTarget{name, dir};
}

class TarGz : public testing::TempAppData {
protected:
  fsys::path pack(const std::vector<std::string> &tar_args) {
    auto out = tmp() / "a.tar.gz";
    std::vector<std::string> args{"-czf", out.string()};
    args.insert(args.end(), tar_args.begin(), tar_args.end());
    auto r = platform::run_captured("/usr/bin/tar", args);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a path.
    EXPECT_TRUE(r.ok() && r->exit_code == 0) << (r.ok() ? r->err : r.error());
    return out;
  }
};

TEST_F(TarGz, KeepsFoldersAndExecutableBitsAndSkipsLinks) {
  auto src = tmp() / "src";
  write_text(src / "jre" / "bin" / "java", "#!/bin/sh\n");
  fsys::permissions(src / "jre" / "bin" / "java", fsys::perms::owner_all | fsys::perms::group_read);
  write_text(src / "jre" / "lib" / "modules", "m");
  // Holds no file, so it reaches the output only if folder entries are unpacked themselves.
  fsys::create_directories(src / "jre" / "empty");
  fsys::create_symlink("/etc/passwd", src / "jre" / "link");
  auto a = pack({"-C", src.string(), "jre"});

  auto dest = tmp() / "out";
  ASSERT_TRUE(extract_tar_gz(a, dest, plain).ok());
  EXPECT_EQ(read_text(dest / "jre" / "lib" / "modules"), "m");
  EXPECT_TRUE(fsys::is_directory(dest / "jre" / "empty"));
  // symlink_status looks at the link itself. A plain exists would follow it and answer for the
  // target instead.
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(dest / "jre" / "link")));
  struct stat st;
  ASSERT_EQ(::stat((dest / "jre" / "bin" / "java").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(::stat((dest / "jre" / "lib" / "modules").c_str(), &st) == 0 && (st.st_mode & S_IXUSR));
}

TEST_F(TarGz, RefusesNamesThatClimbOut) {
  write_text(tmp() / "src" / "x", "x");
  // The transform renames the entry while packing, so the archive holds "../escaped". Unpacked
  // under out, that would land beside it, where the last check looks.
  auto a = pack({"-C", (tmp() / "src").string(), "--transform", "s,^x,../escaped,", "x"});
  auto dest = tmp() / "out";
  auto r = extract_tar_gz(a, dest, plain);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Zip entry contains invalid path: ../escaped");
  EXPECT_FALSE(fsys::exists(tmp() / "escaped"));
}

TEST_F(TarGz, NotAnArchive) {
  write_text(tmp() / "bad.tar.gz", "<html>Not Found</html>");
  EXPECT_FALSE(extract_tar_gz(tmp() / "bad.tar.gz", tmp() / "out", plain).ok());
}

// Unpacking does not read the gzip trailer; the check does, over every byte.
TEST_F(TarGz, CheckGzipCatchesDamage) {
  auto src = tmp() / "src";
  std::string noise(200 * 1024, '\0');
  // A xorshift generator: the start must not be zero, or every value would be zero. The noise is
  // the same on each run and hardly compresses, so the middle of the archive lies in the file's
  // content, and a changed bit there alters data without upsetting the structure.
  uint32_t x = 2463534242u;
  for (auto &c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  write_text(src / "jre" / "lib" / "modules", noise);
  std::string good = read_text(pack({"-C", src.string(), "jre"}));
  std::string flipped_middle = good;
  flipped_middle[good.size() / 2] ^= 0x01;
  std::string flipped_crc = good;
  // A gzip member ends with eight bytes, the checksum and then the length, four each. This changes
  // the first checksum byte; "cut short" below drops the length.
  flipped_crc[good.size() - 8] ^= 0x01;
  struct Case {
    const char *name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"intact", good, true},
      {"two members", good + good, true},
      {"byte changed in the body", flipped_middle, false},
      {"byte changed in the checksum", flipped_crc, false},
      {"cut short", good.substr(0, good.size() - 4), false},
      {"cut in half", good.substr(0, good.size() / 2), false},
      {"data after the end", good + "junk", false},
      {"empty", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto file = tmp() / "c.tar.gz";
    write_text(file, c.bytes);
    Status st = check_gzip(file);
    EXPECT_EQ(st.ok(), c.ok) << (st.ok() ? "" : st.error());
    if (!st.ok()) { EXPECT_EQ(st.error().rfind("Damaged archive: ", 0), 0u) << st.error(); }
  }
  // The changed body byte still unpacks: only the check finds it.
  write_text(tmp() / "c.tar.gz", flipped_middle);
  EXPECT_TRUE(extract_tar_gz(tmp() / "c.tar.gz", tmp() / "out", plain).ok());
  EXPECT_FALSE(check_gzip(tmp() / "missing.tar.gz").ok());
}

} // namespace
} // namespace molvarin::archive
