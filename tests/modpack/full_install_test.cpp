/*
 * Installs whole packages into a temporary games folder and compares the complete file tree before
 * and after. The fixture serves body_ from a loopback server, so a test sets the bytes, runs
 * install() and then looks at three places: the instance, the folder beside it where working
 * folders appear, and the download folder. A refused or failed unpack must leave the instance as
 * it was and keep the zip, while a success removes the zip and carries the player's data over.
 * Some tests skip the download and call install_downloaded_package, and the last ones call the
 * preserve functions directly.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <map>
#include <thread>

#include "modpack/full_install.hpp"
#include "modpack/preserve.hpp"
#include "support/files/fs.hpp"
#include "testing/file_modes.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using modpack::FullInstallRequest;

// The launcher's own record of what an install put there, not package content.
bool install_record(const std::string &rel) { return rel == ".launcher/install_record"; }

// Every file and folder below root: relative path -> content ("<dir>" for folders).
std::map<std::string, std::string> tree(const stdfs::path &root) {
  // Keys stay sorted, so a folder comes before what it holds and the top-level names taken from
  // this map come out in order.
  std::map<std::string, std::string> out;
  if (!stdfs::exists(root)) return out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    // The generic form uses forward slashes on Windows too, so the expected trees are written once
    // for both systems.
    std::string rel = stdfs::relative(it->path(), root).generic_string();
    if (!install_record(rel)) out[rel] = it->is_directory() ? "<dir>" : read_text(it->path());
  }
  // A ".launcher" folder that holds only the record.
  if (out.count(".launcher") && !out.upper_bound(".launcher/")->first.starts_with(".launcher/")) out.erase(".launcher");
  return out;
}

// Folders and files an install keeps beside the instance while it works.
std::vector<std::string> install_leftovers(const stdfs::path &dir) {
  // The mark is looked for anywhere in the name, because some working folders start with it and
  // others carry the instance's name first, as in ".pack.molvarin-trash-".
  std::vector<std::string> out;
  for (const auto &e : stdfs::directory_iterator(dir))
    if (e.path().filename().string().find(".molvarin-") != std::string::npos)
      out.push_back(molvarin::fs::path_text(e.path().filename()));
  // Directory order is unspecified, and callers compare by position.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> preserve_folders(const stdfs::path &dir) {
  // Unlike the search above, this one matches only at the start of the name, so a replaced
  // instance's trash folder is not counted.
  std::vector<std::string> out;
  for (const auto &e : stdfs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".molvarin-preserve-", 0) == 0)
      out.push_back(molvarin::fs::path_text(e.path().filename()));
  return out;
}

// Fixture for installs over HTTP. games() is the parent of the instance, so whatever an install
// puts beside the instance shows up there and nowhere near the download folder.
class FullInstall : public TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    // The handler reads body_ when a request arrives, so a test can serve a new package before
    // each install without restarting the server.
    server_.server.Get("/pack.zip", [this](const httplib::Request &, httplib::Response &res) {
      res.set_content(body_, "application/zip");
    });
    server_.start();
    // Only the download folder is made here. games() and the instance come from player_data() or
    // from the install itself.
    stdfs::create_directories(dl());
  }
  stdfs::path games() const { return tmp() / "games"; }
  stdfs::path instance() const { return games() / "pack"; }
  stdfs::path dl() const { return tmp() / "dl"; }
  FullInstallRequest request() const {
    // "2.0" shows up again in the download error and "beta" in the name of the downloaded file,
    // modpack-beta.zip.
    return FullInstallRequest{server_.url("/pack.zip"), "2.0", "beta", instance(), dl()};
  }
  void serve(const std::vector<ZipItem> &items) { body_ = build_zip(items); }
  void serve_bytes(std::string bytes) { body_ = std::move(bytes); }
  Status install() { return modpack::install_full_package(request()); }
  // Install with standard output captured.
  Status install(std::string &out) {
    ::testing::internal::CaptureStdout();
    Status st = install();
    out = ::testing::internal::GetCapturedStdout();
    return st;
  }
  void player_data() { write_player_instance(instance()); }

  LoopbackServer server_;
  std::string body_;
};

TEST_F(FullInstall, RefusedPackagesLeaveTheInstanceUntouched) {
  player_data();
  auto before = tree(instance());
  std::string crc_broken = build_zip({zfile("mods/new.jar", "new content")});
  // The CRC-32 sits 16 bytes into a central directory record. Flipping one bit there leaves the
  // archive readable but makes the content fail its check.
  crc_broken[crc_broken.find("PK\x01\x02") + 16] ^= 1;
  struct Case {
    std::string bytes;
    std::string error;
  };
  // A good entry comes before the bad one, so an install that wrote files as it went would leave
  // mods/ok.jar behind and fail the tree comparison.
  auto bad_name = [](const std::string &name) {
    return Case{build_zip({zfile("mods/ok.jar", "ok"), zfile(name, "x")}),
                "Invalid modpack archive: Zip entry contains invalid path: " + name};
  };
  std::vector<Case> cases = {
      bad_name("../escape.txt"),
      bad_name("mods/../../escape.txt"),
      bad_name("/etc/escape"),
      bad_name("C:\\escape.txt"),
      bad_name("\\\\server\\share\\escape.txt"),
      bad_name("./mods/x.jar"),
      {crc_broken, "Invalid modpack archive: CRC-32 mismatch in zip entry mods/new.jar"},
      {"<html>502 Bad Gateway</html>",
       "Invalid modpack archive: Not a zip archive: end of central directory not found"},
      {shared_data_zip(), "Invalid modpack archive: Invalid zip archive: entry mods/a.jar overlaps the data of "
                          "mods/a.jar"},
      {quoted_zip(), "Invalid modpack archive: Invalid zip archive: entry mods/b.jar overlaps the data of "
                     "mods/a.jar"},
  };
  for (const auto &c : cases) {
    serve_bytes(c.bytes);
    Status st = install();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
    // The instance is not rebuilt between cases, so every case is held to the same starting tree.
    EXPECT_EQ(tree(instance()), before);
    EXPECT_TRUE(install_leftovers(games()).empty());
    // The download stays for inspection.
    EXPECT_EQ(read_text(dl() / "modpack-beta.zip"), c.bytes);
  }
}

TEST_F(FullInstall, UnpacksNamesByTheirEncoding) {
  ZipItem utf = zfile("\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt", "utf8"); // 日本/語.txt
  // Bit 11 of the flags marks the name as UTF-8.
  utf.flags = 0x0800;
  ZipItem exe = zfile("bin/run.sh", "#!/bin/sh\n");
  // The mode holds the Unix file type as well as the permissions: 0100755 is a regular file that
  // can be executed, and the 0120777 below is a symbolic link.
  exe.mode = 0100755;
  ZipItem link = zfile("config/link", "/etc/passwd");
  link.mode = 0120777;
  // The Shift_JIS name holds 0x5C twice: once as the separator after テスト and once as the second
  // byte of 表. Decoding has to come before backslashes become slashes, or 表 would be cut in two.
  // The last argument of zfile is the compression method, so stored, bzip2 and Zstandard entries
  // are all unpacked here.
  serve({zfile("mods/a.jar", "jar"), zfile("config\\sub\\b.toml", "toml", 0), zdir("empty\\"),
         zfile("\x83\x65\x83\x58\x83\x67\\\x95\x5c.txt", "sjis", 12), utf, exe, link,
         zfile("config/z.txt", "zstd", 93)});
  auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error();
  auto t = tree(instance());
  // The link entry becomes a plain file whose content is the link's target text, so nothing in the
  // instance points outside it.
  EXPECT_EQ(t, (std::map<std::string, std::string>{
                   {"mods", "<dir>"},
                   {"mods/a.jar", "jar"},
                   {"config", "<dir>"},
                   {"config/sub", "<dir>"},
                   {"config/sub/b.toml", "toml"},
                   {"config/link", "/etc/passwd"},
                   {"config/z.txt", "zstd"},
                   {"empty", "<dir>"},
                   {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "<dir>"},                 // テスト
                   {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88/\xe8\xa1\xa8.txt", "sjis"}, // テスト/表.txt
                   {"\xe6\x97\xa5\xe6\x9c\xac", "<dir>"},
                   {"\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt", "utf8"},
                   {"bin", "<dir>"},
                   {"bin/run.sh", "#!/bin/sh\n"},
               }));
  EXPECT_FALSE(stdfs::is_symlink(instance() / "config/link"));
  // Windows files carry no executable bits to keep.
  EXPECT_EQ(testing::mode_bits(instance() / "bin/run.sh") & 0111, testing::kFilesKeepExecutableBits ? 0111u : 0u);
  EXPECT_EQ(testing::mode_bits(instance() / "mods/a.jar") & 0111, 0u);
  EXPECT_FALSE(stdfs::exists(dl() / "modpack-beta.zip"));
}

TEST_F(FullInstall, FlattensOnlyASingleWrappingFolder) {
  struct Case {
    const char *what;
    std::vector<ZipItem> items;
    std::vector<std::string> top; // top-level names after install
    bool flattened;
  };
  // A lone folder is unwrapped when what stands beside it is the runtime folder or loose files. A
  // top-level "mods" prevents that, even when it is a file, and so does a second folder. In the
  // last case the inner "pack" has to move up to the very name its wrapper holds.
  std::vector<Case> cases = {
      {"single folder", {zfile("pack/mods/a.jar", "a"), zfile("pack/config/c.txt", "c")}, {"config", "mods"}, true},
      {"beside runtime and excluded files",
       {zfile("runtime/java", "j"), zfile("pack/mods/a.jar", "a"), zfile("forge-installer.jar", "f"),
        zfile("launcher_profiles.json", "{}")},
       {"forge-installer.jar", "launcher_profiles.json", "mods", "runtime"},
       true},
      {"top-level mods", {zfile("mods/a.jar", "a"), zfile("pack/x.txt", "x")}, {"mods", "pack"}, false},
      {"top-level mods file", {zfile("mods", "not a folder"), zfile("pack/x.txt", "x")}, {"mods", "pack"}, false},
      {"two folders", {zfile("one/a", "a"), zfile("two/b", "b")}, {"one", "two"}, false},
      {"file beside the folder wins nothing",
       {zfile("readme.txt", "r"), zfile("pack/readme.txt", "inner")},
       {"readme.txt"},
       true},
      {"folder holding its own name",
       {zfile("pack/pack/x.txt", "x"), zfile("pack/mods/a.jar", "a")},
       {"mods", "pack"},
       true},
  };
  for (const auto &c : cases) {
    // Each case starts with no instance, so names from the case before cannot show up in its
    // top-level list.
    stdfs::remove_all(instance());
    serve(c.items);
    std::string out;
    Status st = install(out);
    ASSERT_TRUE(st.ok()) << c.what << ": " << st.error();
    std::vector<std::string> top;
    for (const auto &[rel, content] : tree(instance()))
      if (rel.find('/') == std::string::npos) top.push_back(rel);
    EXPECT_EQ(top, c.top) << c.what;
    EXPECT_EQ(out.find("Flattening directory: ") != std::string::npos, c.flattened) << c.what << out;
  }
  // Left by the last case: pack/pack/x.txt lost one level and pack/mods/a.jar lost its wrapper.
  EXPECT_EQ(read_text(instance() / "pack/x.txt"), "x");
  EXPECT_EQ(read_text(instance() / "mods/a.jar"), "a");
}

TEST_F(FullInstall, KeepsThePlayersDataAndMergesShaderPacks) {
  player_data();
  // Stands for a leftover of some earlier run. Neither the install nor the later sweep may remove
  // it.
  stdfs::create_directories(games() / ".molvarin-preserve-1-1");
  serve({zfile("options.txt", "package options"), zfile("saves/pkgworld/level.dat", "package world"),
         zfile("shaderpacks/B.zip", "package B"), zfile("shaderpacks/C.zip", "package C"),
         zfile("mods/new.jar", "new")});
  std::string out;
  Status st = install(out);
  ASSERT_TRUE(st.ok()) << st.error();
  // The three kinds of player data follow different rules. options.txt replaces the package's
  // file, saves replaces the whole folder so pkgworld is gone, and shaderpacks is merged file by
  // file with the package winning on equal names.
  EXPECT_EQ(tree(instance()), (std::map<std::string, std::string>{
                                  {"mods", "<dir>"},
                                  {"mods/new.jar", "new"},
                                  {"options.txt", "player options"},
                                  {"saves", "<dir>"},
                                  {"saves/world", "<dir>"},
                                  {"saves/world/level.dat", "player world"},
                                  {"shaderpacks", "<dir>"},
                                  {"shaderpacks/A.zip", "player A"},
                                  {"shaderpacks/B.zip", "package B"},
                                  {"shaderpacks/C.zip", "package C"},
                              }));
  // The restored one is A.zip, which the package lacks; the conflict is B.zip, which both have.
  EXPECT_NE(out.find("Merged preserved shaderpacks: restored=1, conflicts=1, elapsed_ms="), std::string::npos) << out;
  // The replaced instance waits under a trash name, without the player's options and worlds.
  std::vector<std::string> left = install_leftovers(games());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], ".molvarin-preserve-1-1");
  EXPECT_EQ(left[1].rfind(".pack.molvarin-trash-", 0), 0u) << left[1];
  // The player's B.zip lost to the package's but is still here, until the trash is swept. A.zip is
  // missing because it was moved, not copied.
  EXPECT_EQ(tree(games() / left[1]), (std::map<std::string, std::string>{{".launcher", "<dir>"},
                                                                         {".launcher/modpack_manifest.json", "{}"},
                                                                         {"mods", "<dir>"},
                                                                         {"mods/old.jar", "old"},
                                                                         {"shaderpacks", "<dir>"},
                                                                         {"shaderpacks/B.zip", "player B"}}));
  // Sweeping it leaves only the earlier, differently named leftover.
  ASSERT_TRUE(modpack::sweep_trash(instance()).ok());
  EXPECT_EQ(install_leftovers(games()), std::vector<std::string>{".molvarin-preserve-1-1"});
  EXPECT_FALSE(stdfs::exists(dl() / "modpack-beta.zip"));
}

// A sweep running all the while (a launcher's start-up sweep meeting an
// install) deletes only replaced instances, never the staging folder, the
// journal or the instance, and every install succeeds.
TEST_F(FullInstall, InstallsSucceedWhileTheTrashIsSwept) {
  stdfs::path zip = tmp() / "pack.zip";
  std::atomic<bool> stop{false};
  // The result is ignored, since the loop also runs before games() exists and in the middle of a
  // swap. Only the installs are judged.
  std::thread sweeper([&] {
    while (!stop)
      (void)modpack::sweep_trash(instance());
  });
  // Each round's jar has its own number, so finding it proves that this round's package is in
  // place and not an earlier one.
  for (int i = 0; i < 40; i++) {
    write_text(zip, build_zip({zfile("mods/" + std::to_string(i) + ".jar", "jar")}));
    Status st = modpack::install_downloaded_package(zip, instance());
    // These are EXPECT and not ASSERT because an early return would destroy the running thread
    // object, which ends the whole process.
    EXPECT_TRUE(st.ok()) << i << ": " << st.error();
    EXPECT_TRUE(stdfs::exists(instance() / "mods" / (std::to_string(i) + ".jar"))) << i;
  }
  // Must come before join, which would otherwise wait forever.
  stop = true;
  sweeper.join();
  // The sweeper may have stopped before it saw the last replaced instance, so one more sweep runs
  // before the folder is checked.
  ASSERT_TRUE(modpack::sweep_trash(instance()).ok());
  EXPECT_EQ(install_leftovers(games()), std::vector<std::string>{});
}

// The install folder is the player's choice, in any script: what a swap puts
// beside it carries its name as it is, so the sweep finds the replaced one.
TEST_F(FullInstall, AFolderNamedInAnyScriptIsReplacedWithNothingLeftBeside) {
  // A u8 literal is read as UTF-8 on every system, whatever code page Windows uses.
  const stdfs::path inst = games() / u8"マイクラ";
  stdfs::path zip = tmp() / "pack.zip";
  // The first round creates the instance; the second and third each replace one, so the sweep has
  // replaced folders to find by name.
  for (int i = 0; i < 3; i++) {
    write_text(zip, build_zip({zfile("mods/" + std::to_string(i) + ".jar", "jar")}));
    Status st = modpack::install_downloaded_package(zip, inst);
    ASSERT_TRUE(st.ok()) << i << ": " << st.error();
  }
  ASSERT_TRUE(modpack::sweep_trash(inst).ok());
  std::vector<std::string> beside;
  // Lists everything without filtering by the mark, so a leftover under a garbled name would be
  // seen too.
  for (const auto &e : stdfs::directory_iterator(games()))
    beside.push_back(molvarin::fs::path_text(e.path().filename()));
  EXPECT_EQ(beside, std::vector<std::string>{"マイクラ"});
  EXPECT_EQ(read_text(inst / "mods/2.jar"), "jar");
  EXPECT_FALSE(stdfs::exists(inst / "mods/1.jar"));
}

TEST_F(FullInstall, PackageWithoutShaderPacksGetsAllOfThePlayers) {
  player_data();
  serve({zfile("mods/new.jar", "new")});
  std::string out;
  ASSERT_TRUE(install(out).ok());
  // With no shaderpacks in the package nothing can conflict, so both A.zip and B.zip count as
  // restored.
  EXPECT_NE(out.find("Merged preserved shaderpacks: restored=2, conflicts=0, elapsed_ms="), std::string::npos);
  EXPECT_EQ(read_text(instance() / "shaderpacks/B.zip"), "player B");
  // The old manifest is not player data and must not follow into the new instance.
  EXPECT_FALSE(stdfs::exists(instance() / ".launcher/modpack_manifest.json"));
}

// Names the rule accepts but the file system cannot hold side by side: found
// only while writing, after the instance's data would once have been moved.
TEST_F(FullInstall, UncreatableEntriesLeaveTheInstanceAsItWas) {
  player_data();
  auto before = tree(instance());
  ZipItem link = zfile("config/link", "/etc");
  link.mode = 0120777;
  struct Case {
    const char *what;
    std::vector<ZipItem> items;
    std::string error;
  };
#ifdef _WIN32
  // Past the longest path Windows opens: the C runtime finds no such file.
  const std::string too_long = "Failed to install modpack: No such file or directory (os error 2)";
#else
  const std::string too_long = "Failed to install modpack: File name too long (os error 36)";
#endif
  // The long name is 5 + 65,530 = 65,535 bytes, the most a zip's two-byte length field can state.
  // For a file and a folder of one name, the order decides the error: a file written first cannot
  // be entered, and a folder made first cannot be opened as a file. A link entry is written as a
  // file, so the entry below it fails in the first way and never reaches /etc.
  std::vector<Case> cases = {
      {"65,535-byte name", {zfile("mods/ok.jar", "ok"), zfile("mods/" + std::string(65530, 'a'), "x")}, too_long},
      {"file and folder of one name",
       {zfile("mods/ok.jar", "ok"), zfile("config/x", "file"), zfile("config/x/y.toml", "below")},
       "Failed to install modpack: Not a directory (os error 20)"},
      {"folder and file of one name",
       {zfile("config/x/y.toml", "below"), zfile("config/x", "file")},
       "Failed to install modpack: Is a directory (os error 21)"},
      {"entry below a link entry",
       {zfile("mods/ok.jar", "ok"), link, zfile("config/link/passwd", "x")},
       "Failed to install modpack: Not a directory (os error 20)"},
  };
  for (const auto &c : cases) {
    serve(c.items);
    Status st = install();
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error(), c.error) << c.what;
    EXPECT_EQ(tree(instance()), before) << c.what;
    EXPECT_TRUE(install_leftovers(games()).empty()) << c.what;
    EXPECT_TRUE(stdfs::exists(dl() / "modpack-beta.zip")) << c.what;
  }
}

// Large packages are written by two threads: the same files, and the same
// refusal for a damaged entry late in the package.
TEST_F(FullInstall, LargePackageOnTwoThreads) {
  player_data();
  auto before = tree(instance());
  std::vector<ZipItem> items = {zfile("mods/dup.jar", "first")};
  // Each jar is 1 MiB of its own letter, "a" to "x", so a mixed-up or partly written file would
  // differ from what is expected.
  for (int i = 0; i < 24; i++)
    items.push_back(zfile("mods/m" + std::to_string(i) + ".jar", std::string(1 << 20, static_cast<char>('a' + i))));
  // The same name comes first and last, far apart in the package. The later entry has to win
  // whichever thread writes it.
  items.push_back(zfile("mods/dup.jar", "second"));
  std::string good = build_zip(items);
  std::string broken = good;
  // Record 0 is the first dup.jar, so jar number i is record i + 1. The loop takes 21 more steps
  // and stops at record 21, which is m20.
  size_t central = broken.find("PK\x01\x02");
  for (int i = 0; i < 21; i++)
    central = broken.find("PK\x01\x02", central + 4);
  broken[central + 16] ^= 1; // CRC of mods/m20.jar
  serve_bytes(broken);
  Status st = install();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Invalid modpack archive: CRC-32 mismatch in zip entry mods/m20.jar");
  EXPECT_EQ(tree(instance()), before);
  EXPECT_TRUE(install_leftovers(games()).empty());

  serve_bytes(good);
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_text(instance() / "mods/dup.jar"), "second");
  for (int i = 0; i < 24; i++)
    EXPECT_EQ(read_text(instance() / ("mods/m" + std::to_string(i) + ".jar")),
              std::string(1 << 20, static_cast<char>('a' + i)));
  EXPECT_EQ(read_text(instance() / "saves/world/level.dat"), "player world");
  EXPECT_FALSE(stdfs::exists(instance() / "mods/old.jar"));
}

#ifndef _WIN32
// The full disk is a file size limit in a forked copy of this process: Linux only.
// A full disk half-way through the unpack: a file-size limit in a child process.
TEST_F(FullInstall, DiskFullDuringUnpackLeavesTheInstanceAsItWas) {
  player_data();
  auto before = tree(instance());
  stdfs::path zip = tmp() / "pkg.zip";
  write_zip(
      zip, {zfile("mods/a.jar", "a"), zfile("mods/big.jar", std::string(300000, 'z')), zfile("mods/late.jar", "late")});
  // The child reports its result through this pipe, since test failures recorded in a forked copy
  // would never reach the parent.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is 131,072 bytes per file, so a.jar fits and the 300,000 bytes of big.jar fail
    // part of the way. With the signal ignored the write returns an error instead of killing the
    // process, and the limit ends with the child.
    struct rlimit rl {
      128 * 1024, 128 * 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // Installs from the zip on disk because fork copies only the calling thread, so no server
    // thread is running in the child.
    Status st = modpack::install_downloaded_package(zip, instance());
    std::string text = st.ok() ? "ok" : st.error();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // Reads until end of file, which comes only once all write ends are closed. That is why the
  // parent closes its own copy first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that died without reporting leaves the text empty, so this check fails for a crash as
  // well.
  EXPECT_EQ(text, "Failed to install modpack: File too large (os error 27)");
  EXPECT_EQ(tree(instance()), before);
  EXPECT_TRUE(install_leftovers(games()).empty());
  EXPECT_TRUE(stdfs::exists(zip));
}
#endif

// A package that cannot fit is refused before anything is written.
TEST_F(FullInstall, PackageLargerThanTheFreeSpaceIsRefused) {
  player_data();
  auto before = tree(instance());
  ZipItem huge = zfile("mods/huge.jar", "small", 0);
  // Gives the entry 64-bit size fields, the only place where a size this large can be declared.
  huge.zip64 = true;
  std::string bytes = build_zip({zfile("mods/a.jar", "a"), huge});
  // Declare 1 PiB in the ZIP64 field of the central record.
  size_t central = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
  ASSERT_NE(central, std::string::npos);
  // Counted from the start of the record: 46 fixed bytes, 13 for the name and 4 for the extra
  // field's id and length, so the size begins at byte 63.
  size_t usize = central + 46 + std::string("mods/huge.jar").size() + 4;
  // 2 to the power of 50, written low byte first below: byte 6 becomes 4 and the other seven
  // become 0.
  uint64_t pib = uint64_t(1) << 50;
  for (int i = 0; i < 8; i++)
    bytes[usize + i] = static_cast<char>((pib >> (8 * i)) & 0xFF);
  serve_bytes(bytes);
  Status st = install();
  ASSERT_FALSE(st.ok());
  // Compared only up to " has " because the free space that follows differs from machine to
  // machine.
  EXPECT_EQ(st.error().rfind("Failed to install modpack: Not enough free disk space: the package needs 1.2 PB, " +
                                 games().string() + " has ",
                             0),
            0u)
      << st.error();
  EXPECT_EQ(tree(instance()), before);
  EXPECT_TRUE(install_leftovers(games()).empty());
}

TEST_F(FullInstall, FailureDuringUnpackRollsThePlayersDataBack) {
  player_data();
  // "a" is written as a file, then "a/b" needs it as a folder: the unpack fails half-way.
  serve({zfile("saves/half/level.dat", "half-written"), zfile("options.txt", "package"), zfile("a", "file"),
         zfile("a/b", "under a file"), zfile("mods/late.jar", "late")});
  Status st = install();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Failed to install modpack: ", 0), 0u) << st.error();
  // That text belongs to a failed restore. Here the player's data is back in place, so there is no
  // backup to point to.
  EXPECT_EQ(st.error().find("Backup retained"), std::string::npos);
  // Looking up a missing path in this map yields an empty string, so a lost file fails its
  // comparison; count() is used where the path must be absent.
  auto t = tree(instance());
  EXPECT_EQ(t["options.txt"], "player options");
  EXPECT_EQ(t["saves/world/level.dat"], "player world");
  EXPECT_EQ(t.count("saves/half"), 0u);
  EXPECT_EQ(t["shaderpacks/A.zip"], "player A");
  EXPECT_EQ(t["shaderpacks/B.zip"], "player B");
  EXPECT_EQ(t.count("mods/late.jar"), 0u);
  EXPECT_TRUE(install_leftovers(games()).empty());
  EXPECT_TRUE(stdfs::exists(dl() / "modpack-beta.zip"));
}

TEST_F(FullInstall, RestoreFailureKeepsTheBackup) {
  player_data();
  // The package's "shaderpacks" is a file, so the preserved folder cannot be merged into it.
  serve({zfile("shaderpacks", "a file"), zfile("mods/new.jar", "new")});
  Status st = install();
  ASSERT_FALSE(st.ok());
  auto folders = preserve_folders(games());
  // Stops here unless there is exactly one folder, because the lines below index it.
  ASSERT_EQ(folders.size(), 1u);
  std::string folder = (games() / folders[0]).string();
  EXPECT_EQ(st.error().rfind("Failed to restore preserved user data: ", 0), 0u) << st.error();
  EXPECT_NE(st.error().find(". Backup retained at " + folder), std::string::npos) << st.error();
  EXPECT_EQ(read_text(games() / folders[0] / "shaderpacks/A.zip"), "player A");
  // The failure comes after options.txt was carried over, so the data is split: some is already in
  // the new instance and the rest is in the backup named by the error.
  EXPECT_EQ(read_text(instance() / "options.txt"), "player options");
}

TEST_F(FullInstall, UnreachablePackage) {
  auto req = request();
  // A loopback port where no server is expected, so the connection fails without any outside
  // network.
  req.modpack_url = "http://127.0.0.1:1/pack.zip";
  Status st = modpack::install_full_package(req);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Failed to download modpack for 2.0: ", 0), 0u) << st.error();
  EXPECT_FALSE(stdfs::exists(instance()));
}

TEST(PreserveFolder, NamedBesideTheInstance) {
  // Both numbers go into the name in the order given. A trailing slash must not count as an empty
  // last name, which would put the folder inside the instance, and a bare name gets "./" as its
  // parent.
  EXPECT_EQ(modpack::preserve_folder_for("/games/pack", 42, 1700), "/games/.molvarin-preserve-42-1700");
  EXPECT_EQ(modpack::preserve_folder_for("/games/pack/", 42, 1700), "/games/.molvarin-preserve-42-1700");
  EXPECT_EQ(modpack::preserve_folder_for("pack", 1, 0), "./.molvarin-preserve-1-0");
}

class Preserve : public TempAppData {};

TEST_F(Preserve, CarriesThePlayersDataOverAndCanBeRepeated) {
  stdfs::path old = tmp() / "old", fresh = tmp() / "new";
  write_text(old / "options.txt", "player options");
  write_text(old / "shaderpacks/A.zip", "player A");
  write_text(old / "shaderpacks/B.zip", "player B");
  write_text(old / "saves/w/l.dat", "player");
  write_text(fresh / "options.txt", "package options");
  write_text(fresh / "shaderpacks/B.zip", "package B");
  write_text(fresh / "saves/pkg/l.dat", "package");
  // The listed names are relative to the old folder, and only they are candidates for moving.
  modpack::Preserved p{old, {"options.txt", "shaderpacks", "saves"}};
  // The package's saves/pkg is absent because saves is replaced whole, while its B.zip stays
  // because shaderpacks is merged.
  std::map<std::string, std::string> want = {
      {"options.txt", "player options"},  {"shaderpacks", "<dir>"}, {"shaderpacks/A.zip", "player A"},
      {"shaderpacks/B.zip", "package B"}, {"saves", "<dir>"},       {"saves/w", "<dir>"},
      {"saves/w/l.dat", "player"},
  };
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(modpack::restore_user_data(fresh, p).ok());
  EXPECT_EQ(tree(fresh), want);
  // Run again, as after an interruption: nothing is left to move, nothing changes.
  ASSERT_TRUE(modpack::restore_user_data(fresh, p).ok());
  // The capture spans both runs, so the counts checked below only need to appear in one of them.
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tree(fresh), want);
  EXPECT_NE(out.find("Merged preserved shaderpacks: restored=1, conflicts=1, elapsed_ms="), std::string::npos) << out;
  // What was carried over was moved out. The losing B.zip stays, so the second run meets the same
  // conflict again and must still leave both folders unchanged.
  EXPECT_EQ(tree(old),
            (std::map<std::string, std::string>{{"shaderpacks", "<dir>"}, {"shaderpacks/B.zip", "player B"}}));
}

} // namespace
} // namespace molvarin::testing
