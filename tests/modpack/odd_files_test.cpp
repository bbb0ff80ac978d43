// Files where the install expects them to be otherwise: on another file
// system, cut short by a full disk, or a link or folder at a download's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "modpack/file_ops.hpp"
#include "modpack/full_install.hpp"
#include "modpack/partials.hpp"
#include "net/http_resume.hpp"
#include "support/files/fs.hpp"
#include "testing/flaky_file_server.hpp"
#include "testing/random_bytes.hpp"
#include "testing/second_fs.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using Tree = std::map<std::string, std::string>;

Tree tree(const stdfs::path &root) {
  Tree out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::narrow_path(it->path().lexically_relative(root));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (it->is_symlink())
      out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "<dir>";
    else // short enough to print
      out[rel] = std::to_string(std::hash<std::string>{}(read_text(it->path())));
  }
  return out;
}

class OddFiles : public TempAppData {};

// Between two file systems (two drives on Windows) a move is a copy, then the
// delete; names in Japanese, as a player's are, arrive as they were.
TEST_F(OddFiles, MoveToAnotherFileSystemCopiesThenDeletes) {
  std::string why;
  auto other = SecondFileSystem::make(tmp(), 16 << 20, false, why);
  if (!other) MOLVARIN_SKIP_WITHOUT_SECOND_FS(why);
  const stdfs::path world = fs::path_from_utf8("ワールド");
  write_text(tmp() / "saves" / world / "level.dat", "world");
  write_text(tmp() / "saves" / world / "region/r.0.0.mca", random_bytes(100000, 1));
#ifndef _WIN32 // MinGW's library makes no symbolic links
  stdfs::create_symlink(world / "level.dat", tmp() / "saves/latest");
#endif
  Tree before = tree(tmp() / "saves");
  Status st = modpack::files::move(tmp() / "saves", other->root() / "saves");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(tree(other->root() / "saves"), before);
  EXPECT_FALSE(stdfs::exists(tmp() / "saves"));
  for (const char *name : {"options.txt", "スクリーンショット.png"}) {
    const stdfs::path file = fs::path_from_utf8(name);
    write_text(tmp() / file, name);
    st = modpack::files::move(tmp() / file, other->root() / file);
    ASSERT_TRUE(st.ok()) << name << ": " << st.error();
    EXPECT_EQ(read_text(other->root() / file), name);
    EXPECT_FALSE(stdfs::exists(tmp() / file)) << name;
  }
  // Nothing of the copies' working names is left beside them.
  std::set<std::string> top;
  for (const auto &e : stdfs::directory_iterator(other->root()))
    top.insert(fs::narrow_path(e.path().filename()));
  EXPECT_EQ(top, (std::set<std::string>{"saves", "options.txt", "スクリーンショット.png"}));
}

#ifndef _WIN32
// The second file system is a tmpfs mounted for the test: Linux only.
TEST_F(OddFiles, MoveThatDoesNotFitLeavesTheSourceWhole) {
  std::string why;
  auto small = SecondFileSystem::make(tmp(), 1 << 20, true, why);
  if (!small) MOLVARIN_SKIP_WITHOUT_SECOND_FS(why);
  for (int i = 0; i < 4; i++)
    write_text(tmp() / "saves/World/region" / ("r." + std::to_string(i) + ".mca"), random_bytes(400000, i));
  Tree before = tree(tmp() / "saves");
  Status st = modpack::files::move(tmp() / "saves", small->root() / "saves");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No space left on device (os error 28)");
  EXPECT_EQ(tree(tmp() / "saves"), before);
  EXPECT_TRUE(stdfs::is_empty(small->root()));
}
#endif

#ifndef _WIN32
// The second file system is a tmpfs mounted for the test: Linux only.
// An install folder that is the top of its own file system cannot be swapped
// by a rename: refused before anything in it changes.
TEST_F(OddFiles, InstallIntoTheTopOfAFileSystemIsRefused) {
  std::string why;
  auto drive = SecondFileSystem::make(tmp(), 16 << 20, true, why);
  if (!drive) MOLVARIN_SKIP_WITHOUT_SECOND_FS(why);
  write_text(drive->root() / "saves/World/level.dat", "world");
  Tree before = tree(drive->root());
  write_zip(tmp() / "p.zip", {zfile("mods/a.jar", "a")});
  Status st = modpack::install_downloaded_package(tmp() / "p.zip", drive->root());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to install modpack: " + drive->root().string() +
                            " is the top of a file system of its own; choose a folder inside it as the install folder");
  EXPECT_EQ(tree(drive->root()), before);
}
#endif

class OddDownloads : public TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    srv.start();
  }
  http::Request get() const {
    http::Request r;
    r.url = srv.url("/pack.zip");
    return r;
  }
  uint64_t recorded(const stdfs::path &dest) const {
    auto rec = http::parse_resume_record(read_text(http::resume_record_path(dest)));
    return rec.ok() ? rec->written : UINT64_MAX;
  }
  LoopbackServer srv;
  const std::string content = random_bytes(3 << 20, 5);
  FlakyFile file{srv, "/pack.zip", content};
};

#ifndef _WIN32
// The second file system is a tmpfs mounted for the test: Linux only.
// A continued download that fills the disk keeps no byte its record does not count.
TEST_F(OddDownloads, FullDiskCutsThePartialFileBackToItsRecord) {
  std::string why;
  auto disk = SecondFileSystem::make(tmp(), 2 << 20, true, why);
  if (!disk) MOLVARIN_SKIP_WITHOUT_SECOND_FS(why);
  stdfs::path dest = disk->root() / "modpack-stable.zip";
  http::ResumeOptions opt;
  opt.retries = 0;
  file.drop_after({1 << 20});
  ASSERT_FALSE(http::download_resumable(get(), dest, {}, opt).ok());
  ASSERT_EQ(recorded(dest), 1u << 20);
  ASSERT_EQ(stdfs::file_size(dest), 1u << 20);

  auto again = http::download_resumable(get(), dest, {}, opt);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(file.ranges_seen().back(), "bytes=1048576-");
  EXPECT_EQ(stdfs::file_size(dest), recorded(dest)) << again.error();
  EXPECT_EQ(read_text(dest), content.substr(0, recorded(dest)));
}
#endif

#ifndef _WIN32
// MinGW's library cannot make symbolic links on Windows.
// A folder or a link at the download's or its record's name is cleared away,
// never followed, and the download goes on.
TEST_F(OddDownloads, LinksAndFoldersAtTheNamesAreNotFiles) {
  stdfs::path dl = tmp() / "dl", dest = dl / "modpack-stable.zip";
  write_text(tmp() / "victim.txt", "victim");
  struct Case {
    const char *what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"folder", [&] { write_text(dest / "inner.txt", "inner"); }},
      {"link", [&] { stdfs::create_symlink(tmp() / "victim.txt", dest); }},
      {"dangling link", [&] { stdfs::create_symlink(tmp() / "nowhere", dest); }},
      {"record link", [&] { stdfs::create_symlink(tmp() / "victim.txt", http::resume_record_path(dest)); }},
      {"record folder", [&] { stdfs::create_directories(http::resume_record_path(dest) / "x"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(dl);
    stdfs::create_directories(dl);
    c.plant();
    auto got = http::download_resumable(get(), dest);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(stdfs::symlink_status(dest).type(), stdfs::file_type::regular);
    EXPECT_EQ(read_text(dest), content);
    EXPECT_EQ(read_text(tmp() / "victim.txt"), "victim");
  }
}
#endif

#ifndef _WIN32
// MinGW's library cannot make symbolic links on Windows.
// The download folder is pruned only when it is a folder itself.
TEST_F(OddDownloads, PruningNeverFollowsALinkedDownloadFolder) {
  stdfs::path real = tmp() / "elsewhere", partial = real / "modpack-stable.zip";
  auto plant = [&] {
    write_text(partial, "bytes");
    write_text(http::resume_record_path(partial),
               http::resume_record_text({"http://127.0.0.1:1/old.zip", "1.0", "\"v\"", 10, 5}));
  };
  plant();
  stdfs::create_directory_symlink(real, tmp() / "tmp");
  modpack::ModpackManifest m;
  m.modpack_url = "http://127.0.0.1:1/new.zip";
  modpack::prune_partials(tmp() / "tmp", "stable", m, std::chrono::system_clock::now());
  EXPECT_TRUE(stdfs::exists(partial));
  modpack::prune_partials(real, "stable", m, std::chrono::system_clock::now());
  EXPECT_FALSE(stdfs::exists(partial)); // stale indeed
}
#endif

} // namespace
} // namespace molvarin::testing
