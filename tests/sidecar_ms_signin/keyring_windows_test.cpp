// The refresh token on Windows: sealed with the user's data protection
// (DPAPI) in a file of its own beside the session file, never in the session
// file itself, through sign-in, renewal and the launcher's sign-out. The
// sealed files are opened here with CryptUnprotectData, not the launcher's code.
#include <windows.h>

#include <dpapi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "fake_identity.hpp"
#include "ms_signin/service.hpp"
#include "ms_signin/session.hpp"
#include "sidecar_fixture.hpp"
#include "store/account.hpp"
#include "support/system/win32.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::signin {
namespace {

using namespace std::chrono_literals;
using molvarin::testing::FakeIdentity;

struct Unsealed {
  std::string secret;
  std::string description;
};

std::optional<Unsealed> unseal(const std::string &sealed) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealed.data()))};
  DATA_BLOB out{0, nullptr};
  LPWSTR description = nullptr;
  if (!::CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  Unsealed u{std::string(reinterpret_cast<const char *>(out.pbData), out.cbData),
             description ? win32::utf8(description) : ""};
  ::LocalFree(out.pbData);
  if (description) ::LocalFree(description);
  return u;
}

// The files of the data folder's config/secrets and what they hold.
std::map<std::string, std::string> sealed_files(const std::filesystem::path &data_dir) {
  std::map<std::string, std::string> out;
  auto dir = data_dir / "config" / "secrets";
  if (!std::filesystem::exists(dir)) return out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = molvarin::testing::read_text(e.path());
  return out;
}

class ProtectedToken : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    fake.start();
    cfg.client_id = "demo-client";
    cfg.auth_url = fake.ms_url();
    cfg.xbl_url = fake.xbl_url();
    cfg.xsts_url = fake.xsts_url();
    cfg.mc_url = fake.mc_url();
    cfg.session_file = data_dir() / "config" / "sidecar_session.json";
    cfg.browser_limit = 20s;
    browser.emplace("BROWSER", MOLVARIN_TEST_BROWSER_EXE);
    service = std::make_unique<SigninService>(
        [this](const json &m) {
          std::lock_guard l(mu);
          if (m.value("type", "") != "login_started") messages.push_back(m);
        },
        [this]() -> Result<SigninConfig> { return cfg; });
  }
  void TearDown() override {
    service.reset();
    TempAppData::TearDown();
  }
  // Signs in through the test browser; the player's uuid, empty on failure.
  std::string sign_in() {
    service->login();
    service->wait_idle();
    std::lock_guard l(mu);
    if (messages.size() != 1 || messages[0].value("type", "") != "success") {
      ADD_FAILURE() << (messages.empty() ? std::string("no answer") : messages[0].dump());
      return "";
    }
    return messages[0]["data"]["mclc"]["uuid"];
  }
  std::string session_text() const { return molvarin::testing::read_text(cfg.session_file); }

  FakeIdentity fake;
  SigninConfig cfg;
  std::optional<molvarin::testing::ScopedEnv> browser;
  std::unique_ptr<SigninService> service;
  std::mutex mu;
  std::vector<json> messages;
};

TEST_F(ProtectedToken, SignInSealsTheTokenAndRenewalReplacesTheSeal) {
  std::string uuid = sign_in();
  ASSERT_FALSE(uuid.empty());
  const std::string first = fake.refresh_token();
  auto session = load_session(cfg.session_file);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->token_in_keyring);
  EXPECT_EQ(session_text().find(first), std::string::npos) << "the refresh token is also in the session file";
  auto files = sealed_files(data_dir());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files.begin()->first.ends_with(".dpapi")) << files.begin()->first;
  EXPECT_EQ(files.begin()->second.find(first), std::string::npos) << "the token is in the clear";
  auto opened = unseal(files.begin()->second);
  ASSERT_TRUE(opened) << "this user cannot open the seal";
  EXPECT_EQ(opened->secret, first);
  EXPECT_EQ(opened->description, "molvarin！Launcher (Microsoft sign-in)");

  // Renewal before a launch: the new token replaces the seal, the file still holds none.
  session->expires_at = now_s() + 60;
  ASSERT_TRUE(store_session(cfg.session_file, *session).ok());
  auto token = service->token_for_launch(uuid, "request-token");
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, fake.game_token());
  const std::string second = fake.refresh_token();
  ASSERT_NE(second, first);
  files = sealed_files(data_dir());
  ASSERT_EQ(files.size(), 1u);
  opened = unseal(files.begin()->second);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->secret, second);
  EXPECT_EQ(session_text().find(second), std::string::npos);
  for (const auto &m : messages)
    EXPECT_EQ(m.dump().find(second), std::string::npos) << "the refresh token was printed";
}

TEST_F(ProtectedToken, TheLaunchersSignOutRemovesTheSeal) {
  ASSERT_FALSE(sign_in().empty());
  ASSERT_EQ(sealed_files(data_dir()).size(), 1u);
  ASSERT_TRUE(store::sign_out().ok());
  EXPECT_TRUE(sealed_files(data_dir()).empty()) << "the sealed token outlived the sign-out";
  EXPECT_FALSE(std::filesystem::exists(cfg.session_file));
  std::string log = molvarin::testing::read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_NE(log.find("Sign-in token removed from the Windows Data Protection"), std::string::npos) << log;
}

// The session file without its seal (copied from another machine, or the
// folder emptied) is over: the player is asked to sign in again.
TEST_F(ProtectedToken, ASessionWhoseSealIsGoneCountsAsSignedOut) {
  std::string uuid = sign_in();
  ASSERT_FALSE(uuid.empty());
  std::filesystem::remove_all(data_dir() / "config" / "secrets");
  auto token = service->token_for_launch(uuid, "request-token");
  ASSERT_FALSE(token.ok());
  EXPECT_NE(token.error().find("もう一度Microsoftアカウントでサインインしてください"), std::string::npos)
      << token.error();
  EXPECT_FALSE(std::filesystem::exists(cfg.session_file));
}

// A seal that does not open (damaged, or another user's) stays so: once the
// game token has ended, the player is told to sign in again, not to unlock a
// keyring Windows does not have.
TEST_F(ProtectedToken, ASealThatDoesNotOpenAsksForANewSignIn) {
  std::string uuid = sign_in();
  ASSERT_FALSE(uuid.empty());
  auto files = sealed_files(data_dir());
  ASSERT_EQ(files.size(), 1u);
  molvarin::testing::write_text(data_dir() / "config" / "secrets" / files.begin()->first, "not a seal");
  auto session = load_session(cfg.session_file);
  ASSERT_TRUE(session);
  session->expires_at = now_s() - 10;
  ASSERT_TRUE(store_session(cfg.session_file, *session).ok());
  auto token = service->token_for_launch(uuid, "request-token");
  ASSERT_FALSE(token.ok());
  EXPECT_NE(token.error().find("もう一度Microsoftアカウントでサインインしてください"), std::string::npos)
      << token.error();
  EXPECT_EQ(token.error().find("キーリング"), std::string::npos) << token.error();
}

// The same through the built sidecar and the launcher, against the demo community.
class ProtectedTokenOfTheSidecar : public SidecarDemoLaunch {};

TEST_F(ProtectedTokenOfTheSidecar, TheSidecarSealsItAndTheLaunchersLogoutRemovesIt) {
  {
    SidecarDriver s(env);
    s.send(json{{"cmd", "login"}});
    auto done = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "success"); }, 60s);
    ASSERT_TRUE(done && is_type(*done, "success")) << (done ? done->dump() : "no answer to login");
    EXPECT_EQ(s.finish(), 0);
    auto files = sealed_files(data_dir());
    ASSERT_EQ(files.size(), 1u);
    auto opened = unseal(files.begin()->second);
    ASSERT_TRUE(opened && !opened->secret.empty());
    auto session = load_session(session_file());
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->token_in_keyring);
    EXPECT_EQ(molvarin::testing::read_text(session_file()).find(opened->secret), std::string::npos);
    std::string log = sidecar_log();
    EXPECT_NE(log.find("Refresh token store: Windows Data Protection"), std::string::npos) << log;
    EXPECT_EQ((log + printed_without_auth_data(s)).find(opened->secret), std::string::npos) << "the token was printed";
  }
  auto out = molvarin::testing::invoke("logout", json::object(), {{"APPDATA", appdata().string()}});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, "\"Logged out\"\n");
  EXPECT_TRUE(sealed_files(data_dir()).empty()) << "the sealed token outlived the sign-out";
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  std::string log = molvarin::testing::read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_NE(log.find("Sign-in token removed from the Windows Data Protection"), std::string::npos) << log;
}

} // namespace
} // namespace molvarin::signin
