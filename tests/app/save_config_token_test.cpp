// The settings never keep a copy of the game token a page merged into them.
#include <gtest/gtest.h>

#include "commands_fixture.hpp"

namespace molvarin::app {
namespace {

// Sends config texts through the save_config command and compares settings.json, byte for byte,
// with what should be left of them. stored() rereads the file on each call, so the checks see what
// reached the disk and not just the reply. Accepted texts lose their access_token member; a
// refused text must leave no file behind.
class SaveConfigToken : public CommandsTest {
protected:
  std::string stored() const { return molvarin::testing::read_text(data_dir() / "config" / "settings.json"); }
};

TEST_F(SaveConfigToken, PageOnlyAccessTokenIsDroppedOtherMembersKept) {
  const std::string page = R"({"install_path":"/g","player_name":"Steve","access_token":"eyJ.secret",)"
                           R"("player_uuid":"abc","ui_scale":1.25})";
  ASSERT_EQ(registry.call("save_config", json{{"config", page}}).value(), "Config saved");
  const std::string expected = R"({"install_path":"/g","player_name":"Steve","player_uuid":"abc","ui_scale":1.25})";
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(registry.call("get_config", json::object()).value(), expected);
  EXPECT_EQ(stored().find("eyJ.secret"), std::string::npos);
}

TEST_F(SaveConfigToken, TokenOfAnyTypeIsDroppedAndTextWithoutItStaysAsSent) {
  // The token is null in one text and an object in the other; the object goes whole, with its
  // inner "t".
  for (const char *page : {R"({"access_token":null})", R"({"access_token":{"t":"x"},"jvm_args":"-Da"})"}) {
    ASSERT_TRUE(registry.call("save_config", json{{"config", page}}).ok()) << page;
    EXPECT_EQ(stored().find("access_token"), std::string::npos) << stored();
  }
  EXPECT_EQ(stored(), R"({"jvm_args":"-Da"})");
  // The spaces after the colons and the double space would vanish if the text were parsed and
  // written out again.
  const std::string spaced = R"({"install_path": "/g",  "ui_scale": 1.25})";
  ASSERT_TRUE(registry.call("save_config", json{{"config", spaced}}).ok());
  EXPECT_EQ(stored(), spaced);
}

TEST_F(SaveConfigToken, InvalidTextWithTokenIsRefusedAndNothingWritten) {
  // This is well-formed JSON; memory_allocation is the string "4096" here, not a number.
  auto r = registry.call("save_config", json{{"config", R"({"access_token":"x","memory_allocation":"4096"})"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Invalid config format: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "config" / "settings.json"));
}

} // namespace
} // namespace molvarin::app
