#include "store/settings.hpp"

#include <gtest/gtest.h>

#include "store_calls.hpp"
#include "testing/file_modes.hpp"
#include "testing/null_host.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::store {
namespace {

using namespace molvarin::app::store_calls;

using molvarin::testing::read_text;
using molvarin::testing::write_text;

const char *kDefault =
    R"({"install_path":null,"java_path":null,"java_path_event":null,"memory_allocation":null,)"
    R"("enable_auto_memory":null,"enable_low_profile_mode":null,"telemetry_enabled":null,"modpack_version":null,)"
    R"("modpack_version_beta":null,"modpack_version_event":null,"minecraft_version_event":null,)"
    R"("modpack_loader_event":null,"modpack_loader_version_event":null,"modpack_channel":null,"web_linked":null,)"
    R"("web_linked_user_id":null,"web_linked_display_name":null,"web_linked_email":null,)"
    R"("web_linked_avatar_url":null,"web_linked_at":null,"web_minecraft_linked_at":null,)"
    R"("web_minecraft_player_uuid":null,"web_minecraft_player_name":null,"launch_timeout_sec":null,)"
    R"("jvm_args":null,"game_resolution":null,"game_fullscreen":null})";

class Settings : public molvarin::testing::TempAppData {
protected:
  std::filesystem::path file() const { return data_dir() / "config" / "settings.json"; }
};

TEST_F(Settings, DefaultTextHasAllMembersNull) { EXPECT_EQ(get_config().value(), kDefault); }

TEST_F(Settings, SaveStoresTheTextAsReceived) {
  const std::string text = R"({"install_path": "/games/mv",  "ui_scale": 1.25})";
  EXPECT_EQ(save_config(text).value(), "Config saved");
  EXPECT_EQ(get_config().value(), text);
  EXPECT_EQ(molvarin::testing::mode_bits(file()) & 0777, molvarin::testing::kOwnerOnlyFileMode);
}

TEST_F(Settings, InvalidTextsAreRefusedAndTheFileKept) {
  ASSERT_TRUE(save_config(R"({"memory_allocation":4096})").ok());
  for (const char *bad :
       {R"({"memory_allocation":"4096"})", R"({"memory_allocation":-1})", R"({"memory_allocation":4294967296})",
        R"({"web_linked_user_id":1.5})", R"({"game_fullscreen":"yes"})", R"({"install_path":"a","install_path":"b"})",
        "[]", "not json"}) {
    auto r = save_config(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("Invalid config format: ", 0), 0u) << r.error();
  }
  EXPECT_EQ(get_config().value(), R"({"memory_allocation":4096})");
  EXPECT_TRUE(save_config(R"({"web_linked_user_id":18446744073709551615,"memory_allocation":null})").ok());
}

TEST_F(Settings, WithoutAnyDataFolderEveryStoreCommandFails) {
  molvarin::testing::ScopedEnv none("APPDATA", std::nullopt), no_xdg("XDG_CONFIG_HOME", std::nullopt),
      no_home("HOME", std::nullopt);
  EXPECT_EQ(get_config().error(), "APPDATA not found");
  EXPECT_EQ(save_config("{}").error(), "APPDATA not found");
  EXPECT_EQ(get_default_install_path().error(), "APPDATA not found");
}

TEST_F(Settings, DefaultInstallPathIsUnderInstancesMain) {
  EXPECT_EQ(get_default_install_path().value(), (data_dir() / "instances" / "main").string());
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "instances"));
}

TEST_F(Settings, CoreUpdatesKeepPageOnlyKeysAfterTheFixedMembers) {
  ASSERT_TRUE(save_config(R"({"ui_scale":1.25,"modpack_channel":"beta","auto_update":"enabled",)"
                          R"("web_minecraft_sync_status":"linked","install_path":"/g"})")
                  .ok());
  auto c = load_settings().value();
  EXPECT_EQ(c.modpack_channel, "beta");
  c.modpack_version = "1.2.3";
  ASSERT_TRUE(store_settings(c).ok());
  std::string text = get_config().value();
  std::string expected = kDefault;
  expected.replace(expected.find(R"("install_path":null)"), 19, R"("install_path":"/g")");
  expected.replace(expected.find(R"("modpack_version":null)"), 22, R"("modpack_version":"1.2.3")");
  expected.replace(expected.find(R"("modpack_channel":null)"), 22, R"("modpack_channel":"beta")");
  expected.pop_back();
  expected += R"(,"ui_scale":1.25,"auto_update":"enabled","web_minecraft_sync_status":"linked"})";
  EXPECT_EQ(text, expected);
}

TEST_F(Settings, BrokenFileIsReturnedAsIsButFailsCoreReaders) {
  write_text(file(), "{broken");
  EXPECT_EQ(get_config().value(), "{broken");
  EXPECT_FALSE(load_settings().ok());
}

TEST(PickInstallDir, CancelIsNullNotAnError) {
  molvarin::testing::NullHost host;
  EXPECT_TRUE(pick_install_dir(host).value().is_null());
  host.folder = "/home/p/games";
  EXPECT_EQ(pick_install_dir(host).value(), "/home/p/games");
}

} // namespace
} // namespace molvarin::store
