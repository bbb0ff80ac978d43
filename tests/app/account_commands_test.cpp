#include "store/account.hpp"

#include <gtest/gtest.h>

#include "store/log.hpp"
#include "store_calls.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::store {
namespace {

using namespace molvarin::app::store_calls;

using molvarin::testing::read_text;
using molvarin::testing::write_text;

std::string token_data(const std::string &mclc, const std::string &id = "uuid-1", const std::string &name = "Steve") {
  return R"({"mclc":)" + mclc + R"(,"profile":{"id":")" + id + R"(","name":")" + name + R"(","skins":[],"capes":[]}})";
}

class Account : public molvarin::testing::TempAppData {
protected:
  std::filesystem::path file() const { return data_dir() / "config" / "auth.json"; }
  std::filesystem::path session() const { return data_dir() / "config" / "sidecar_session.json"; }
};

TEST_F(Account, SaveWritesTheThreeMembersCompactly) {
  EXPECT_EQ(save_auth_info(token_data(R"({"access_token":"tok","client_token":"c"})")).value(), "Auth info saved");
  EXPECT_EQ(read_text(file()), R"({"access_token":"tok","player_name":"Steve","player_uuid":"uuid-1"})");
  EXPECT_EQ(molvarin::testing::mode_bits(file()) & 0777, molvarin::testing::kOwnerOnlyFileMode);
  EXPECT_EQ(get_auth_info().value(),
            json::parse(R"({"access_token":"tok","player_name":"Steve","player_uuid":"uuid-1"})"));
  std::string log = read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_NE(log.find("[RUST] Auth info saved successfully to " + file().string()), std::string::npos);
  EXPECT_EQ(log.find("tok\""), std::string::npos);
}

TEST_F(Account, TokenRuleAndInvalidData) {
  struct Case {
    std::string data;
    std::string stored_token; // empty: refused
    std::string error_prefix;
  };
  for (const auto &c : std::vector<Case>{
           {token_data(R"({"other":1})"), "", ""},
           {token_data(R"("not an object")"), "", ""},
           {token_data(R"({"access_token":5})"), "", ""},
           {token_data(R"(null)"), "", ""},
           {R"({"mclc":{"access_token":"t"}})", "-", "Invalid token data: missing field `profile`"},
           {R"({"profile":{"id":"i","name":"n","skins":1,"capes":1}})", "-",
            "Invalid token data: missing field `mclc`"},
           {R"({"mclc":{},"profile":{"id":"i","name":"n","skins":1}})", "-",
            "Invalid token data: missing field `capes`"},
           {R"({"mclc":{},"profile":{"id":"i","id":"j","name":"n","skins":1,"capes":1}})", "-",
            "Invalid token data: duplicate field `id`"},
           {"garbage", "-", "Invalid token data: "},
       }) {
    std::filesystem::remove(file());
    auto r = save_auth_info(c.data);
    if (c.stored_token == "-") {
      ASSERT_FALSE(r.ok()) << c.data;
      EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
      EXPECT_FALSE(std::filesystem::exists(file()));
    } else {
      ASSERT_TRUE(r.ok()) << c.data << ": " << r.error();
      EXPECT_EQ(get_auth_info().value()["access_token"], c.stored_token);
    }
  }
}

TEST_F(Account, UpdateKeepsStoredIdentityAndRefusesEmptyTokens) {
  // No file yet: created from the token and profile.
  EXPECT_EQ(update_auth_token(token_data(R"({"access_token":"t1"})", "id-1", "Alex")).value(), "Auth token updated");
  EXPECT_EQ(read_text(file()), R"({"access_token":"t1","player_name":"Alex","player_uuid":"id-1"})");

  write_text(file(), R"({"access_token":"old","player_name":"","player_uuid":"kept-id"})");
  ASSERT_TRUE(update_auth_token(token_data(R"({"access_token":"t2"})", "other-id", "Alex")).ok());
  EXPECT_EQ(read_text(file()), R"({"access_token":"t2","player_name":"Alex","player_uuid":"kept-id"})");

  auto empty = update_auth_token(token_data(R"({"access_token":""})"));
  EXPECT_EQ(empty.error(), "Refreshed access_token is empty. Not saving.");
  EXPECT_EQ(read_text(file()), R"({"access_token":"t2","player_name":"Alex","player_uuid":"kept-id"})");

  // A corrupt file is repaired from the token data.
  write_text(file(), "{corrupt");
  ASSERT_TRUE(update_auth_token(token_data(R"({"access_token":"t3"})", "id-3", "Zed")).ok());
  EXPECT_EQ(read_text(file()), R"({"access_token":"t3","player_name":"Zed","player_uuid":"id-3"})");
}

TEST_F(Account, ByteOrderMarks) {
  const std::string record = R"({"access_token":"a","player_name":"Steve","player_uuid":"u"})";
  write_text(file(), "\xEF\xBB\xBF\xEF\xBB\xBF" + record);
  EXPECT_FALSE(get_auth_info().ok());
  auto loaded = load_account();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->player_name, "Steve");
  ASSERT_TRUE(update_auth_token(token_data(R"({"access_token":"b"})", "x", "y")).ok());
  EXPECT_EQ(read_text(file()), R"({"access_token":"b","player_name":"Steve","player_uuid":"u"})");
}

// One mark is enough for get_auth_info to fail; the other readers drop it.
TEST_F(Account, SingleByteOrderMark) {
  write_text(file(), "\xEF\xBB\xBF" + std::string(R"({"access_token":"a","player_name":"Steve","player_uuid":"u"})"));
  auto info = get_auth_info();
  ASSERT_FALSE(info.ok());
  EXPECT_NE(info.error().find("byte-order mark"), std::string::npos) << info.error();
  auto loaded = load_account();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->player_uuid, "u");
  ASSERT_TRUE(update_auth_token(token_data(R"({"access_token":"b"})", "x", "y")).ok());
  EXPECT_EQ(read_text(file()), R"({"access_token":"b","player_name":"Steve","player_uuid":"u"})");
}

TEST_F(Account, LoadAccountFailuresAreLogged) {
  auto missing = load_account();
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  write_text(file(), R"({"access_token":"a"})");
  auto invalid = load_account();
  EXPECT_EQ(invalid.error(), "Invalid auth config: missing field `player_name`");
  std::string log = read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_NE(log.find("[RUST] Failed to read auth file: No such file or directory (os error 2)\n"), std::string::npos);
  EXPECT_NE(log.find("[RUST] Invalid auth config: missing field `player_name`\n"), std::string::npos);
}

TEST_F(Account, LogoutDeletesBothFiles) {
  EXPECT_EQ(logout().value(), "Logged out");
  ASSERT_TRUE(save_auth_info(token_data(R"({"access_token":"t"})")).ok());
  write_text(session(), "{}");
  EXPECT_EQ(logout().value(), "Logged out");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(session()));
  EXPECT_TRUE(get_auth_info().value().is_null());
}

} // namespace
} // namespace molvarin::store
