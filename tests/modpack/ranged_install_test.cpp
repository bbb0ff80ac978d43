#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <zlib.h>

#include <map>

#include "modpack/full_install.hpp"
#include "modpack/install_record.hpp"
#include "modpack/ranged_install.hpp"
#include "ranged_fixture.hpp"
#include "store/datadir.hpp"
#include "store/log.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using modpack::InstallPoint;

using Tree = std::map<std::string, std::string>;

uint32_t crc(const std::string &s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size())));
}

// Everything below root but the launcher's own folder (the record's stamps
// differ between two installs); large files by size and CRC-32.
Tree tree(const stdfs::path &root) {
  Tree out;
  if (!stdfs::exists(root)) return out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = stdfs::relative(it->path(), root).generic_string();
    if (rel.starts_with(".launcher")) continue;
    std::string what = "<dir>";
    if (!it->is_directory()) {
      what = read_text(it->path());
      if (what.size() > 64) what = std::to_string(what.size()) + " bytes, crc " + std::to_string(crc(what));
    }
    if (!it->is_directory() &&
        (stdfs::status(it->path()).permissions() & stdfs::perms::owner_exec) != stdfs::perms::none)
      what += " <exec>";
    out[rel] = what;
  }
  return out;
}

struct PackOptions {
  bool zip64 = false;
  bool descriptors = false;
  bool wrapped = false; // everything inside one top folder
  int small = 0;        // further small files, for a directory beyond the first tail read
};

// 40 mods of 64 KiB, stored so that their bytes are what moves; "changed"
// mods get other content, "gone" ones are left out, "added" ones appended.
std::vector<ZipItem> pack(std::vector<int> changed, PackOptions o = {}, std::vector<int> gone = {},
                          std::vector<int> added = {}) {
  std::string top = o.wrapped ? "pack/" : "";
  std::vector<ZipItem> items;
  items.push_back(zdir(top + "mods/"));
  auto has = [](const std::vector<int> &v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); };
  for (int i = 0; i < 40; i++) {
    if (has(gone, i)) continue;
    items.push_back(
        zfile(top + "mods/m" + std::to_string(i) + ".jar", random_bytes(64 << 10, has(changed, i) ? 1000 + i : i), 0));
  }
  for (int i : added)
    items.push_back(zfile(top + "mods/new" + std::to_string(i) + ".jar", random_bytes(64 << 10, 5000 + i), 0));
  for (int i = 0; i < o.small; i++)
    items.push_back(zfile(top + "config/small-" + std::to_string(i) + ".toml", "small " + std::to_string(i)));
  items.push_back(zfile(top + "config/pack.toml", "version = " + std::to_string(changed.size())));
  ZipItem script = zfile(top + "bin/run.sh", "#!/bin/sh\necho run\n");
  script.mode = 0100755;
  items.push_back(script);
  items.push_back(zfile(top + "shaderpacks/B.zip", "package B"));
  for (auto &it : items) {
    it.zip64 = o.zip64;
    if (o.descriptors && !it.name.ends_with("/")) it.flags |= 0x0008;
  }
  return items;
}

class RangedInstall : public TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    stdfs::create_directories(tmp() / "dl");
    ASSERT_TRUE(store::init_launcher_log().ok());
  }
  stdfs::path instance(const std::string &name = "pack") const { return tmp() / "games" / name; }
  modpack::FullInstallRequest request(const std::string &name = "pack") const {
    return {server_.url(), "2.0", "beta", instance(name), tmp() / "dl"};
  }
  // Installs v1 whole into an instance that also holds the player's data.
  void old_instance(const std::string &name, const std::string &v1) {
    write_player_instance(instance(name));
    server_.serve(v1);
    server_.mode(RangeMode::Ignore);
    ASSERT_TRUE(modpack::install_full_package(request(name)).ok());
    server_.mode(RangeMode::Honour);
  }
  // The tree a whole install of v2 over the same old instance gives.
  Tree whole(const std::string &v1, const std::string &v2) {
    old_instance("whole", v1);
    server_.serve(v2);
    server_.mode(RangeMode::Ignore);
    EXPECT_TRUE(modpack::install_full_package(request("whole")).ok());
    server_.mode(RangeMode::Honour);
    return tree(instance("whole"));
  }
  std::string log() { return read_text(store::active_log_path()); }

  RangeServer server_;
};

uint64_t stored_size(const std::vector<ZipItem> &items, const std::vector<std::string> &names) {
  uint64_t n = 0;
  for (const auto &it : items)
    if (std::find(names.begin(), names.end(), it.name) != names.end()) n += it.data.size();
  return n;
}

TEST_F(RangedInstall, MovesOnlyChangedEntriesAndEndsAsAWholeInstall) {
  struct Case {
    const char *what;
    PackOptions o;
  };
  for (const Case &c :
       {Case{"plain", {}}, Case{"zip64", {true, false, false}}, Case{"descriptors", {false, true, false}},
        Case{"wrapped", {false, false, true}}, Case{"zip64 with descriptors", {true, true, false}},
        Case{"a directory beyond the first tail read", {true, false, false, 300}}}) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(tmp() / "games");
    auto v1 = pack({}, c.o), v2 = pack({3, 17}, c.o, {5}, {1});
    std::string z1 = build_zip(v1, {c.o.zip64}), z2 = build_zip(v2, {c.o.zip64});
    Tree want = whole(z1, z2);
    old_instance("pack", z1);
    // A player's change the record does not know, at the same size: fetched again.
    std::string top = c.o.wrapped ? "pack/" : "";
    write_text(instance() / "mods/m9.jar", random_bytes(64 << 10, 77));
    server_.serve(z2);
    server_.reset_counts();
    modpack::RangedStats stats;
    auto st = modpack::try_ranged_install(request(), &stats);
    ASSERT_TRUE(st.has_value()) << log() << tree(instance()).size();
    ASSERT_TRUE(st->ok()) << st->error();
    EXPECT_EQ(tree(instance()), want);
    EXPECT_EQ(stats.fetched_entries, 5u); // m3, m17, m9, new1 and the config
    uint64_t changed = stored_size(v2, {top + "mods/m3.jar", top + "mods/m17.jar", top + "mods/m9.jar",
                                        top + "mods/new1.jar", top + "config/pack.toml"});
    // The directory, the changed entries and their headers; nothing else.
    EXPECT_LT(server_.sent(), changed + (64 << 10) + 2 * z2.size() / 100);
    EXPECT_GE(server_.sent(), changed);
    EXPECT_EQ(stats.received, server_.sent());
    EXPECT_NE(log().find("Ranged modpack update: reused "), std::string::npos);
    EXPECT_EQ(read_text(instance() / "options.txt"), "player options");
    auto rec = modpack::read_install_record(instance());
    ASSERT_TRUE(rec.ok());
    EXPECT_TRUE(rec->files.count("mods/new1.jar") && !rec->files.count("mods/m5.jar"));
  }
}

// Whatever keeps the ranges from working, the whole package is installed.
TEST_F(RangedInstall, FallsBackToTheWholeDownload) {
  auto z1 = build_zip(pack({})), z2 = build_zip(pack({3}));
  Tree want = whole(z1, z2);
  for (RangeMode m : {RangeMode::Ignore, RangeMode::Refuse, RangeMode::Shifted}) {
    SCOPED_TRACE(static_cast<int>(m));
    stdfs::remove_all(instance());
    old_instance("pack", z1);
    server_.serve(z2);
    server_.mode(m);
    EXPECT_FALSE(modpack::try_ranged_install(request()).has_value());
    EXPECT_TRUE(tree(instance()) != want);
    ASSERT_TRUE(modpack::install_full_package(request()).ok());
    EXPECT_EQ(tree(instance()), want);
    server_.mode(RangeMode::Honour);
  }
  EXPECT_NE(log().find("Ranged modpack update not used; downloading the whole package. reason=the server ignored"),
            std::string::npos);
  EXPECT_NE(log().find("reason=the range request was refused (HTTP 416"), std::string::npos);
  EXPECT_NE(log().find("reason=the server answered another range"), std::string::npos);
}

TEST_F(RangedInstall, TooLittleToGainTakesTheWholeDownload) {
  std::vector<int> most;
  for (int i = 0; i < 34; i++)
    most.push_back(i);
  auto z1 = build_zip(pack({})), z2 = build_zip(pack(most));
  old_instance("pack", z1);
  server_.serve(z2);
  server_.reset_counts();
  EXPECT_FALSE(modpack::try_ranged_install(request()).has_value());
  EXPECT_EQ(server_.requests(), 1); // the tail only
  EXPECT_NE(log().find("reason=too little of the package is unchanged"), std::string::npos);
}

// Republished between the directory read and the entries: the old directory's
// CRC-32 refuses the new bytes, and the whole new package is installed.
TEST_F(RangedInstall, APackageReplacedMeanwhileIsCaughtByTheCrc) {
  auto z1 = build_zip(pack({})), z2 = build_zip(pack({3})), z3 = build_zip(pack({4}));
  ASSERT_EQ(z2.size(), z3.size());
  Tree want = whole(z1, z3);
  old_instance("pack", z1);
  server_.serve(z2);
  server_.replace_after_first(z3);
  ASSERT_TRUE(modpack::install_full_package(request()).ok());
  EXPECT_EQ(tree(instance()), want);
  EXPECT_NE(log().find("reason=CRC-32 mismatch in zip entry mods/m3.jar"), std::string::npos) << log();
  EXPECT_FALSE(stdfs::exists(tmp() / "games" / ".pack.molvarin-staging"));
}

#ifndef _WIN32
// The kill needs a forked copy of this process: Linux only.
// Killed at each step: what the next install finds is the old or the new instance, whole.
TEST_F(RangedInstall, AKillLeavesTheOldOrTheNewInstance) {
  auto z1 = build_zip(pack({})), z2 = build_zip(pack({3, 8}));
  Tree want = whole(z1, z2);
  struct Case {
    InstallPoint point;
    int nth;
    bool new_one;
  };
  for (const Case &c : {Case{InstallPoint::Unpacking, 5, false}, Case{InstallPoint::Unpacked, 1, false},
                        Case{InstallPoint::Committed, 1, true}, Case{InstallPoint::DataMoved, 1, true},
                        Case{InstallPoint::OldSetAside, 1, true}, Case{InstallPoint::Swapped, 1, true}}) {
    SCOPED_TRACE(static_cast<int>(c.point));
    stdfs::remove_all(tmp() / "games");
    want = whole(z1, z2);
    old_instance("pack", z1);
    Tree old_tree = tree(instance());
    server_.serve(z2);
    pid_t pid = ::fork();
    if (pid == 0) {
      int seen = 0;
      auto req = request();
      req.callbacks.point = [&](InstallPoint p) {
        if (p == c.point && ++seen == c.nth) ::raise(SIGKILL);
      };
      (void)modpack::try_ranged_install(req);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(modpack::recover_interrupted_install(instance()).ok());
    Tree got = tree(instance());
    if (c.new_one) {
      // The record is written after the swap: a recovered install has none.
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(got, old_tree);
    }
  }
}
#endif

} // namespace
} // namespace molvarin::testing
