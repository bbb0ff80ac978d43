// Everything of the player's that a full install carries over, with real game files.
#include <gtest/gtest.h>

#include <map>

#include "modpack/full_install.hpp"
#include "modpack/preserve.hpp"
#include "testing/file_tree.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

std::string fixture(const std::string &name) {
  return read_text(stdfs::path(MOLVARIN_TESTDATA_DIR) / "modpack/testdata/player" / name);
}

class PlayerData : public TempAppData {
protected:
  stdfs::path instance() const { return tmp() / "games" / "pack"; }
};

// The map of player files is written to the instance and then serves as the base of the expected
// result, so an entry added to it is checked without further code.
TEST_F(PlayerData, EveryPlayerItemOutlivesAFullInstall) {
  const std::string options = fixture("options.txt"), servers = fixture("servers.dat");
  // The length 3 is needed: built from the bare literal, the string would end at the first zero
  // byte and hold only "\x0a".
  ASSERT_EQ(servers.substr(0, 3), std::string("\x0a\x00\x00", 3)); // an NBT root compound
  std::map<std::string, std::string> player = {
      {"options.txt", options},
      {"servers.dat", servers},
      {"optionsshaders.txt", "shaderPack=BSL_v8.2.09.zip\n"},
      {"optionsof.txt", "ofFogType:1\nofAaLevel:0\n"},
      {"saves/World/level.dat", "world"},
      {"shaderpacks/BSL_v8.2.09.zip", "player shader"},
      {"screenshots/2024-05-01_12.00.00.png", "player shot"},
      {"screenshots/shared.png", "player shared"},
      {"resourcepacks/PlayerPack.zip", "player pack"},
      {"resourcepacks/Packaged.zip", "player's old copy"},
      {"schematics/house.litematic", "house"},
      {"journeymap/data/mp/molvarin/waypoints/home.json", "home"},
      {"XaeroWaypoints/Multiplayer_molvarin/dim%0/mw$default_1.txt", "waypoints"},
      {"XaeroWorldMap/Multiplayer_molvarin/null/0_0.zip", "map region"},
      {"mods/old.jar", "old"},
  };
  for (const auto &[path, content] : player)
    write_text(instance() / path, content);

  stdfs::path zip = tmp() / "new.zip";
  // Three kinds of rival: options.txt, servers.dat and optionsof.txt must lose to the player's
  // files, Packaged.zip and shared.png must win over them, and the last two entries lie in folders
  // the player has but under names the player lacks.
  write_zip(zip, {zfile("mods/new.jar", "new"), zfile("options.txt", "version:3465\nlang:en_us\n"),
                  zfile("servers.dat", std::string("\x0a\x00\x00\x00", 4)), zfile("optionsof.txt", "ofFogType:2\n"),
                  zfile("resourcepacks/Packaged.zip", "package copy"), zfile("screenshots/shared.png", "package"),
                  zfile("journeymap/config/5.9/journeymap.core.config", "package map config"),
                  zfile("XaeroWorldMap/package.txt", "package")});
  Status st = modpack::install_downloaded_package(zip, instance());
  ASSERT_TRUE(st.ok()) << st.error();

  std::map<std::string, std::string> want = player;
  // Mods are not player data: the package's set replaces the old one, so old.jar must go although
  // the player's instance held it.
  want.erase("mods/old.jar");
  want["mods/new.jar"] = "new";
  // Merged folders: the package's entries win on equal names, the player's others stay.
  want["resourcepacks/Packaged.zip"] = "package copy";
  want["screenshots/shared.png"] = "package";
  std::map<std::string, std::string> got;
  // The install writes its own record, and want lists files only, so both the record and folder
  // entries are left out.
  for (const auto &[path, content] : tree_with_folders(instance()))
    if (path != ".launcher/install_record" && content != "<dir>") got[path] = content;
  // Equality also catches extra files: journeymap.core.config and XaeroWorldMap/package.txt are
  // not in want, so those two map folders must come from the player alone, unmerged.
  EXPECT_EQ(got, want);
  EXPECT_EQ(read_text(instance() / "servers.dat"), servers);
  EXPECT_EQ(read_text(instance() / "options.txt"), options);
}

} // namespace
} // namespace molvarin::testing
