// Packages as real packers make them: Info-ZIP's zip, 7-Zip and the JDK's jar
// on a UTF-8 system, and macOS's Archive Utility with its "__MACOSX/" tree
// and AppleDouble "._" files, as full packages and as deltas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "modpack/delta.hpp"
#include "modpack/full_install.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// The package's files; a whole install's record names each of them.
std::map<std::string, std::string> files_below(const stdfs::path &root) {
  std::map<std::string, std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) out[stdfs::relative(it->path(), root).generic_string()] = read_text(it->path());
  auto found = out.find(".launcher/install_record");
  if (found == out.end()) return out; // written by a whole install only
  std::string record = found->second;
  out.erase(found);
  for (const auto &[path, content] : out)
    EXPECT_NE(record.find(" " + path + "\n"), std::string::npos) << path << " is missing from the install record";
  return out;
}

// An AppleDouble file as macOS writes beside a file it archives.
const std::string kAppleDouble = std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24);

struct Packer {
  const char *name;
  std::string command; // run in the source folder, writes ../out.zip from the items named by %s
};

const Packer kPackers[] = {
    {"Info-ZIP zip", "zip -q -r -X ../out.zip"},
    {"7-Zip", "7z a -tzip -bd -bso0 ../out.zip"},
    {"jar", "jar --create --no-manifest --file ../out.zip"},
};

class RealArchives : public TempAppData {
protected:
  stdfs::path instance() const { return tmp() / "games" / "pack"; }
  stdfs::path src() const { return tmp() / "src"; }
  // Packs the named top items of src() with the packer, as a player on a UTF-8 system would.
  stdfs::path pack(const Packer &p, const std::string &items) {
    stdfs::remove(tmp() / "out.zip");
    std::string cmd = "cd '" + src().string() + "' && LC_ALL=C.UTF-8 " + p.command + " " + items + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return tmp() / "out.zip";
  }
};

TEST_F(RealArchives, FullPackagesFromEachPacker) {
  for (const auto &p : kPackers) {
    SCOPED_TRACE(p.name);
    stdfs::remove_all(src());
    stdfs::remove_all(instance());
    write_text(src() / "molvarin-2.0/mods/日本語のMod.jar", "mod");
    write_text(src() / "molvarin-2.0/config/設定.toml", "x = 1");
    write_text(src() / "__MACOSX/molvarin-2.0/mods/._日本語のMod.jar", kAppleDouble);
    write_text(src() / "molvarin-2.0/._config", kAppleDouble);
    Status st = modpack::install_downloaded_package(pack(p, "molvarin-2.0 __MACOSX"), instance());
    ASSERT_TRUE(st.ok()) << st.error();
    // The wrapping folder is lifted: the metadata is no second top folder.
    EXPECT_EQ(files_below(instance()),
              (std::map<std::string, std::string>{{"mods/日本語のMod.jar", "mod"}, {"config/設定.toml", "x = 1"}}));
  }
}

TEST_F(RealArchives, ArchiveUtilityFixture) {
  // A copy: the install deletes its package.
  stdfs::copy_file(stdfs::path(MOLVARIN_TESTDATA_DIR) / "modpack/testdata/macos_archive_utility.zip",
                   tmp() / "mac.zip");
  Status st = modpack::install_downloaded_package(tmp() / "mac.zip", instance());
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(files_below(instance()),
            (std::map<std::string, std::string>{{"mods/a.jar", "jar bytes"}, {"config/b.toml", "b = 1\n"}}));
}

TEST_F(RealArchives, DeltasFromEachPacker) {
  for (const auto &p : kPackers) {
    SCOPED_TRACE(p.name);
    stdfs::remove_all(src());
    stdfs::remove_all(instance());
    write_text(instance() / "mods/古いMod.jar", "old");
    write_text(instance() / "mods/残すMod.jar", "keep");
    write_text(src() / "files/mods/新しいMod.jar", "new");
    write_text(src() / "files/mods/._新しいMod.jar", kAppleDouble);
    write_text(src() / "__MACOSX/files/mods/._新しいMod.jar", kAppleDouble);
    // Written by a Japanese Windows editor: Shift_JIS.
    write_text(src() / "delete_list.txt", "# \x8c\xc3\x82\xa2\x82\xe0\x82\xcc\r\nmods/\x8c\xc3\x82\xa2Mod.jar\r\n");
    stdfs::path zip = pack(p, "files delete_list.txt __MACOSX");
    Status st = modpack::apply_delta(zip, instance(), "1.0", "2.0");
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(files_below(instance()),
              (std::map<std::string, std::string>{{"mods/新しいMod.jar", "new"}, {"mods/残すMod.jar", "keep"}}));
  }
}

} // namespace
} // namespace molvarin::testing
