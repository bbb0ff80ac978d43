// The desktop's secret store against a private GNOME keyring, and what a
// machine without one gets: errors at once, never a silent miss. (GLib keeps
// a process's session bus for its life: one keyring per test process, as
// ctest runs them.)
#include "support/system/secret_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "testing/private_keyring.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::secrets {
namespace {

using namespace std::chrono_literals;
using molvarin::testing::PrivateKeyring;
using molvarin::testing::ScopedEnv;

constexpr const char *kUuid = "6D6F6C76-6172-696E-6465-6D6F706C6179";

class SecretStoreTest : public molvarin::testing::TempAppData {
protected:
  void use(const std::map<std::string, std::optional<std::string>> &env) {
    for (const auto &[k, v] : env)
      scoped_.push_back(std::make_unique<ScopedEnv>(k, v));
  }
  void TearDown() override {
    scoped_.clear();
    TempAppData::TearDown();
  }
  std::vector<std::unique_ptr<ScopedEnv>> scoped_;
};

TEST_F(SecretStoreTest, StoresReplacesAndErasesTheSigninItem) {
  PrivateKeyring keyring(tmp() / "keyring");
  use(keyring.env_changes());
  auto key = ms_refresh_token_key(kUuid);

  auto none = lookup(key, 5s);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);

  ASSERT_TRUE(store(key, kMsRefreshTokenLabel, "CANARY-first", 5s).ok());
  auto item = keyring.signin_item(kUuid);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, "molvarin！Launcher (Microsoft sign-in)");
  EXPECT_EQ(item->secret, "CANARY-first");

  // The same key replaces the item: one player, one token.
  ASSERT_TRUE(store(key, kMsRefreshTokenLabel, "CANARY-second", 5s).ok());
  EXPECT_EQ(keyring.signin_item(kUuid)->secret, "CANARY-second");
  auto found = lookup(ms_refresh_token_key("6d6f6c766172696e64656d6f706c6179"), 5s);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(**found, "CANARY-second");

  // Another player's item is another item.
  const char *other = "00000000-0000-0000-0000-000000000001";
  ASSERT_TRUE(store(ms_refresh_token_key(other), kMsRefreshTokenLabel, "CANARY-other", 5s).ok());
  ASSERT_TRUE(erase(key, 5s).ok());
  EXPECT_FALSE(keyring.signin_item(kUuid));
  EXPECT_EQ(keyring.signin_item(other)->secret, "CANARY-other");
  auto gone = lookup(key, 5s);
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_FALSE(*gone);
  EXPECT_TRUE(erase(key, 5s).ok()) << "erasing what is not there";
}

TEST_F(SecretStoreTest, WithoutASessionBusEveryCallFailsRatherThanFindingNothing) {
  // The fixture leaves no bus reachable.
  auto key = ms_refresh_token_key(kUuid);
  auto s = store(key, kMsRefreshTokenLabel, "CANARY", 5s);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("no session bus"), std::string::npos) << s.error();
  auto l = lookup(key, 5s);
  EXPECT_FALSE(l.ok()) << "a missing store must not read as a missing item";
  EXPECT_FALSE(erase(key, 5s).ok());
}

} // namespace
} // namespace molvarin::secrets
