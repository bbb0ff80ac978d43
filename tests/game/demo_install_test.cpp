// The built launcher installs the demo pack from the demo community as a
// player's first install does, on each system (under Wine into a Windows
// path): the instance's files are the package's, and nothing is written
// outside the instance and the data folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "support/archive/zip.hpp"
#include "support/files/fs.hpp"
#include "support/system/system.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
namespace {

namespace fsys = std::filesystem;

// A relative path as UTF-8 with "/" between its parts, whatever its letters.
std::string name_of(const fsys::path &relative) {
  std::string s = fs::narrow_path(relative);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Every file and folder below root, as "/"-separated relative names.
std::map<std::string, bool> entries_below(const fsys::path &root) {
  std::map<std::string, bool> out; // name -> is a folder
  if (!fsys::exists(root)) return out;
  for (const auto &e : fsys::recursive_directory_iterator(root))
    out[name_of(e.path().lexically_relative(root))] = e.is_directory();
  return out;
}

// The instance folder below the test's folder, as UTF-8: a plain name, and a
// player's folders named in Japanese (the launcher's arguments carry them).
constexpr const char *kFolders[] = {"games/molvarin", "ゲーム/モルヴァリン"};

class DemoPackInstall : public testing::TempAppData, public ::testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    fsys::create_directories(temp());
  }
  testing::EnvChanges env() const {
    testing::EnvChanges e = fake.env_changes();
    e["APPDATA"] = appdata().string();
    // What the launcher leaves in the system's temp folder shows here.
    e[testing::kTempDirVariable] = temp().string();
    return e;
  }
  fsys::path instance() const { return tmp() / fs::path_from_utf8(kFolders[GetParam()]); }
  fsys::path temp() const { return tmp() / "temp"; }

  // The package the stable manifest names, entry name -> bytes (files only).
  std::map<std::string, std::string> stable_package() {
    httplib::Client c(fake.storage);
    auto manifest = c.Get("/modpacks/molvarin-launcher/manifest/manifest.json");
    if (!manifest || manifest->status != 200) throw std::runtime_error("no stable manifest");
    std::string url = json::parse(manifest->body)["modpack_url"];
    auto package = c.Get(url.substr(fake.storage.size()));
    if (!package || package->status != 200) throw std::runtime_error("no package at " + url);
    fsys::path zip_file = tmp() / "package.zip";
    testing::write_text(zip_file, package->body);
    auto archive = zip::Archive::open(zip_file);
    if (!archive.ok()) throw std::runtime_error(archive.error());
    std::map<std::string, std::string> out;
    for (const auto &e : archive->entries())
      if (!e.is_dir()) out[e.raw_name] = archive->read(e, 64 << 20).value();
    return out;
  }

  testing::DemoCommunityProcess fake;
};

TEST_P(DemoPackInstall, FirstInstallPutsThePackageInTheInstanceAndNothingElsewhere) {
#ifdef _WIN32
  // A Windows path: a drive and its folders, as the player's profile has them.
  ASSERT_TRUE(instance().has_root_name()) << fs::narrow_path(instance());
#endif
  auto saved = testing::invoke("save_config",
                               json{{"config", json{{"install_path", fs::narrow_path(instance())}}.dump()}}, env());
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  auto before = entries_below(tmp());

  auto r = testing::invoke("download_modpack", json::object(), env());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string last, line;
  for (std::istringstream out(r.out); std::getline(out, line);)
    last = line;
  EXPECT_EQ(last, "\"Installation complete\"") << r.out;

  // Outside the instance and the data folder, the tree is as it was, and the
  // temp folder is left empty.
  const std::string inst = name_of(instance().lexically_relative(tmp()));
  const std::string data = name_of(data_dir().lexically_relative(tmp()));
  auto outside = [&](std::map<std::string, bool> tree) {
    auto within = [](const std::string &name, const std::string &folder) {
      return name == folder || name.rfind(folder + "/", 0) == 0 || folder.rfind(name + "/", 0) == 0;
    };
    std::erase_if(tree, [&](const auto &e) { return within(e.first, inst) || within(e.first, data); });
    return tree;
  };
  EXPECT_EQ(outside(entries_below(tmp())), outside(before));
  EXPECT_EQ(entries_below(temp()), (std::map<std::string, bool>{}));

  // Every file of the package is in the instance with its bytes; mods/ holds
  // exactly the package's mods.
  auto package = stable_package();
  ASSERT_FALSE(package.empty());
  std::map<std::string, bool> want_mods, have_mods;
  for (const auto &[name, bytes] : package) {
    EXPECT_EQ(testing::read_text(instance() / fs::path_from_utf8(name)), bytes) << name;
    if (name.rfind("mods/", 0) == 0) want_mods[name.substr(5)] = false;
  }
  for (const auto &[name, dir] : entries_below(instance() / "mods"))
    have_mods[name] = dir;
  EXPECT_EQ(have_mods, want_mods);
  EXPECT_GE(want_mods.size(), 6u);
  // The loader's installer and the Java runtime the manifest asks for.
  EXPECT_TRUE(fsys::is_regular_file(instance() / "forge-installer.jar"));
  bool java = false;
  for (const auto &[name, dir] : entries_below(instance() / "runtime-java17"))
    java = java || (!dir && fsys::path(name).filename() == platform::java_exe_name());
  EXPECT_TRUE(java) << "no " << platform::java_exe_name() << " below runtime-java17";
}

INSTANTIATE_TEST_SUITE_P(Folders, DemoPackInstall, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Ascii" : "Japanese"; });

} // namespace
} // namespace molvarin::game
