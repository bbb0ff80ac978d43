// The desktop's secret store: on Linux against a private GNOME keyring, and
// what a machine without one gets: errors at once, never a silent miss. (GLib
// keeps a process's session bus for its life: one keyring per test process,
// as ctest runs them.) On Windows, files sealed with the user's key.
#include "support/system/secret_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#ifndef _WIN32
#include "testing/private_keyring.hpp"
#endif
#include "testing/temp_env.hpp"

namespace molvarin::secrets {
namespace {

using namespace std::chrono_literals;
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

#ifdef _WIN32
// The sealed files of the data folder's config/secrets, with their content.
std::map<std::string, std::string> sealed_files(const std::filesystem::path &appdata) {
  std::map<std::string, std::string> files;
  auto dir = appdata / "MolvarinLauncher" / "config" / "secrets";
  if (!std::filesystem::exists(dir)) return files;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = molvarin::testing::read_text(e.path());
  return files;
}

TEST_F(SecretStoreTest, SealsReplacesAndErasesTheSigninItemInTheDataFolder) {
  EXPECT_EQ(store_name(), "Windows Data Protection");
  auto key = ms_refresh_token_key(kUuid);
  auto none = lookup(key, 5s);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);

  ASSERT_TRUE(store(key, kMsRefreshTokenLabel, "CANARY-first", 5s).ok());
  auto files = sealed_files(appdata());
  ASSERT_EQ(files.size(), 1u);
  const auto [name, sealed] = *files.begin();
  EXPECT_TRUE(name.ends_with(".dpapi")) << name;
  EXPECT_EQ(name.size(), 64 + 6) << "named by the key's SHA-256: " << name;
  EXPECT_EQ(sealed.find("CANARY"), std::string::npos) << "the token is sealed, never in the clear";

  // The same key (dashes and case do not matter) replaces the file: one player, one token.
  ASSERT_TRUE(store(key, kMsRefreshTokenLabel, "CANARY-second", 5s).ok());
  EXPECT_EQ(sealed_files(appdata()).size(), 1u);
  auto found = lookup(ms_refresh_token_key("6d6f6c766172696e64656d6f706c6179"), 5s);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(**found, "CANARY-second");

  // Another player's item is another file.
  auto other = ms_refresh_token_key("00000000-0000-0000-0000-000000000001");
  ASSERT_TRUE(store(other, kMsRefreshTokenLabel, "CANARY-other", 5s).ok());
  EXPECT_EQ(sealed_files(appdata()).size(), 2u);
  ASSERT_TRUE(erase(key, 5s).ok());
  EXPECT_EQ(sealed_files(appdata()).count(name), 0u);
  auto gone = lookup(key, 5s);
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_FALSE(*gone);
  EXPECT_EQ(lookup(other, 5s)->value_or(""), "CANARY-other");
  EXPECT_TRUE(erase(key, 5s).ok()) << "erasing what is not there";
}

TEST_F(SecretStoreTest, ADamagedSealedFileIsAnErrorRatherThanNothing) {
  auto key = ms_refresh_token_key(kUuid);
  ASSERT_TRUE(store(key, kMsRefreshTokenLabel, "CANARY", 5s).ok());
  auto files = sealed_files(appdata());
  ASSERT_EQ(files.size(), 1u);
  auto path = appdata() / "MolvarinLauncher" / "config" / "secrets" / files.begin()->first;
  const std::string sealed = files.begin()->second;
  // The end of the file is the seal's signature; a file cut short loses it.
  std::string flipped = sealed;
  flipped.back() ^= 0x5A;
  for (const auto &damaged : {flipped, sealed.substr(0, sealed.size() / 2)}) {
    molvarin::testing::write_text(path, damaged);
    auto l = lookup(key, 5s);
    EXPECT_FALSE(l.ok()) << "a damaged seal must not read as a missing item or as a token";
  }
}
#else
TEST_F(SecretStoreTest, StoresReplacesAndErasesTheSigninItem) {
  molvarin::testing::PrivateKeyring keyring(tmp() / "keyring");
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
#endif

} // namespace
} // namespace molvarin::secrets
