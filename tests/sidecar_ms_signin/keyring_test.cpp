// The refresh token in the desktop's keyring: a private GNOME keyring on a
// private session bus, the demo identity provider, the built sidecar and the
// launcher's own sign-out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ms_signin/session.hpp"
#include "sidecar_fixture.hpp"
#include "testing/private_keyring.hpp"
#include "testing/process_run.hpp"

namespace molvarin::signin {
namespace {

using namespace std::chrono_literals;
using molvarin::testing::PrivateKeyring;

class KeyringSignin : public SidecarDemoLaunch {
protected:
  void SetUp() override {
    SidecarDemoLaunch::SetUp();
    // The keyring's folder lies under tmp(), so the base SetUp has to run first; it also fills
    // env, which the loop below then extends or overrides.
    keyring = std::make_unique<PrivateKeyring>(tmp() / "keyring");
    for (const auto &[k, v] : keyring->env())
      env[k] = v;
  }
  void TearDown() override {
    // The keyring goes before the base teardown because its folder is inside the fixture's
    // temporary directory.
    keyring.reset();
    SidecarDemoLaunch::TearDown();
  }

  // Signs in through the demo page; returns the success message's data.
  json sign_in(SidecarDriver &s) {
    s.send(json{{"cmd", "login"}});
    auto done = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "success"); }, 60s);
    if (!done || !is_type(*done, "success")) {
      ADD_FAILURE() << (done ? done->dump() : "no answer to login");
      return json::object();
    }
    return (*done)["data"];
  }
  // One sidecar run that signs in and ends; uuid is the player's.
  void sign_in_and_stop(std::string &uuid) {
    SidecarDriver s(env);
    json data = sign_in(s);
    ASSERT_FALSE(data.empty());
    uuid = data["mclc"]["uuid"];
    EXPECT_EQ(s.finish(), 0);
  }
  // The launcher's own commands, with the same data folder and keyring.
  auto launcher_env() const {
    auto changes = keyring->env_changes();
    changes["APPDATA"] = appdata().string();
    return changes;
  }
  // Moves the game token's end inside the renewal margin, keeping the rest of the file.
  void near_its_end() {
    auto session = load_session(session_file());
    ASSERT_TRUE(session);
    session->expires_at = now_s() + 60;
    ASSERT_TRUE(store_session(session_file(), *session).ok());
  }
  // Launches and returns the token_update's game token (empty when none came) and the game's.
  std::pair<std::string, std::string> launch_and_read(SidecarDriver &s, const std::string &token,
                                                      const std::string &uuid) {
    size_t from = s.messages().size();
    std::filesystem::remove(tmp() / "game" / "fake-game-launch.json");
    s.send(launch_request(token, uuid));
    auto started = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "game_pid"); }, 120s, from);
    if (!started || !is_type(*started, "game_pid")) {
      ADD_FAILURE() << (started ? started->dump() : "no answer to launch");
      return {};
    }
    std::string renewed;
    auto msgs = s.messages();
    for (size_t i = from; i < msgs.size(); i++)
      if (is_type(msgs[i], "token_update")) renewed = msgs[i]["data"]["mclc"]["access_token"];
    auto record = tmp() / "game" / "fake-game-launch.json";
    for (int i = 0; i < 300 && !std::filesystem::exists(record); i++)
      std::this_thread::sleep_for(100ms);
    std::string game;
    if (std::filesystem::exists(record)) {
      auto args = json::parse(molvarin::testing::read_text(record))["args"].get<std::vector<std::string>>();
      auto at = std::find(args.begin(), args.end(), "--accessToken");
      if (at != args.end() && at + 1 != args.end()) game = *(at + 1);
    }
    s.send(json{{"cmd", "stop"}});
    s.wait_type("game_exited", 30s);
    return {renewed, game};
  }
  std::string session_text() const { return molvarin::testing::read_text(session_file()); }

  std::unique_ptr<PrivateKeyring> keyring;
};

// Follows three refresh tokens: from the sign-in, from a renewal in the same sidecar, and from a
// renewal in a second one. They are collected in refresh_tokens and what both sidecars printed in
// printed, so the checks at the end cover both processes.
TEST_F(KeyringSignin, TokenLivesInTheKeyringThroughRenewalAndRestart) {
  std::string printed;
  std::vector<std::string> refresh_tokens;
  std::string uuid, token;
  {
    SidecarDriver s(env);
    json data = sign_in(s);
    // sign_in returns an empty object after a failure, and the lookups below need real data.
    ASSERT_FALSE(data.empty());
    uuid = data["mclc"]["uuid"];
    token = data["mclc"]["access_token"];
    auto item = keyring->signin_item(uuid);
    ASSERT_TRUE(item) << "no keyring item after sign-in";
    EXPECT_EQ(item->label, "molvarin！Launcher (Microsoft sign-in)");
    ASSERT_FALSE(item->secret.empty());
    refresh_tokens.push_back(item->secret);
    EXPECT_EQ(session_text().find(item->secret), std::string::npos) << "refresh token also in the file";
    auto session = load_session(session_file());
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->token_in_keyring);
    EXPECT_EQ(session->access_token, token);

    // Renewal before a launch rotates the item; the file still holds no token.
    ASSERT_NO_FATAL_FAILURE(near_its_end());
    auto [renewed, game] = launch_and_read(s, token, uuid);
    ASSERT_FALSE(renewed.empty()) << "no token_update before the launch";
    // The launch request carried the old token, so equality here shows that the sidecar replaced
    // it with the renewed one before starting the game.
    EXPECT_EQ(game, renewed);
    token = renewed;
    auto rotated = keyring->signin_item(uuid);
    ASSERT_TRUE(rotated);
    // The item must hold a new secret: had the sidecar left the used token in place, the next
    // renewal would be refused by the demo provider.
    EXPECT_NE(rotated->secret, refresh_tokens[0]);
    refresh_tokens.push_back(rotated->secret);
    EXPECT_EQ(session_text().find(rotated->secret), std::string::npos);
    EXPECT_EQ(s.finish(), 0);
    // Read after finish() has returned the exit code, so output from the shutdown is included.
    printed += printed_without_auth_data(s);
  }
  {
    // A new sidecar renews with the token only the keyring holds (the demo
    // provider refuses every refresh token it has already seen).
    SidecarDriver s(env);
    // The first renewal stored a new end, so the session is brought near its end once more; with
    // time to spare the launch would use the token as it is and send no token_update.
    ASSERT_NO_FATAL_FAILURE(near_its_end());
    auto [renewed, game] = launch_and_read(s, token, uuid);
    ASSERT_FALSE(renewed.empty()) << "no renewal after the restart";
    EXPECT_EQ(game, renewed);
    auto rotated = keyring->signin_item(uuid);
    ASSERT_TRUE(rotated);
    EXPECT_NE(rotated->secret, refresh_tokens[1]);
    refresh_tokens.push_back(rotated->secret);
    EXPECT_EQ(s.finish(), 0);
    printed += printed_without_auth_data(s);
  }
  std::string log = sidecar_log();
  EXPECT_NE(log.find("Refresh token store: Secret Service"), std::string::npos) << log;
  // The same three tokens are looked for in the printed output and in the log file, since a leak
  // into one would not show in the other.
  for (const auto &t : refresh_tokens) {
    EXPECT_EQ(printed.find(t), std::string::npos) << "refresh token printed";
    EXPECT_EQ(log.find(t), std::string::npos) << "refresh token in the log";
  }
}

TEST_F(KeyringSignin, SignOutRemovesTheKeyringItem) {
  std::string uuid;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_stop(uuid));
  ASSERT_TRUE(keyring->signin_item(uuid));
  auto changes = launcher_env();
  auto out = molvarin::testing::invoke("logout", json::object(), changes);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_FALSE(keyring->signin_item(uuid)) << "the item outlived the sign-out";
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

// A locked keyring keeps its item through a sign-out: the log says so, and the
// next start of the launcher, with the keyring open again, removes it.
TEST_F(KeyringSignin, SignOutWithALockedKeyringSaysSoAndRemovesTheItemAtTheNextStart) {
  std::string uuid;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_stop(uuid));
  keyring->lock();
  ASSERT_TRUE(keyring->has_signin_item(uuid));
  auto changes = launcher_env();
  auto out = molvarin::testing::invoke("logout", json::object(), changes);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, "\"Logged out\"\n");
  EXPECT_TRUE(keyring->has_signin_item(uuid));
  std::string log = molvarin::testing::read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_EQ(log.find("Sign-in token removed from the Secret Service"), std::string::npos) << log;
  EXPECT_NE(log.find("Sign-in token not removed from the Secret Service"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(session_file())); // signed out all the same

  keyring->restart_unlocked();
  {
    molvarin::testing::HeadlessSession next(changes);
    EXPECT_EQ(next.finish(), 0); // the start's own work is done before the end
  }
  EXPECT_FALSE(keyring->has_signin_item(uuid)) << "the item outlived the retry at the next start";
  log = molvarin::testing::read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_NE(log.find("Sign-in token removed from the Secret Service"), std::string::npos) << log;
}

// A keyring that does not answer in time leaves the token in the file, marked:
// the keyring may still store it late, beside the file's copy, and the next
// use of the session removes that copy.
TEST_F(KeyringSignin, ATokenTheKeyringStoredLateIsRemovedFromIt) {
  SidecarDriver s(env);
  keyring->pause();
  json data = sign_in(s);
  keyring->resume();
  ASSERT_FALSE(data.empty());
  std::string uuid = data["mclc"]["uuid"], token = data["mclc"]["access_token"];
  auto session = load_session(session_file());
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->token_in_keyring);
  EXPECT_TRUE(session->keyring_unsettled);
  const std::string refresh = session->refresh_token;
  // What a store that timed out and then went through leaves in the keyring.
  keyring->store_signin_item(uuid, refresh);
  ASSERT_TRUE(keyring->signin_item(uuid));

  auto [renewed, game] = launch_and_read(s, token, uuid);
  EXPECT_EQ(game, token);
  EXPECT_FALSE(keyring->signin_item(uuid)) << "the late copy is still in the keyring";
  session = load_session(session_file());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->refresh_token, refresh);
  EXPECT_FALSE(session->keyring_unsettled);
  EXPECT_NE(sidecar_log().find("a copy of the refresh token it stored late is removed"), std::string::npos);
  EXPECT_EQ(s.finish(), 0);
}

// The session file still says that the token is in the keyring, but the item is deleted. The
// expiry is not touched here, so the missing item by itself has to stop the launch, ask for a new
// sign-in and remove the file.
TEST_F(KeyringSignin, ASessionWhoseItemIsGoneCountsAsSignedOut) {
  SidecarDriver s(env);
  json data = sign_in(s);
  ASSERT_FALSE(data.empty());
  std::string uuid = data["mclc"]["uuid"];
  keyring->delete_signin_item(uuid); // a reset keyring, or the file copied to another machine
  s.send(launch_request(data["mclc"]["access_token"], uuid));
  // game_pid is awaited too, so a launch that wrongly goes ahead fails straight away instead of
  // after two minutes.
  auto end = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "game_pid"); }, 120s);
  ASSERT_TRUE(end);
  ASSERT_TRUE(is_type(*end, "error")) << end->dump();
  std::string text = (*end)["message"];
  EXPECT_NE(text.find("もう一度Microsoftアカウントでサインインしてください"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  s.finish();
}

// Unlike KeyringSignin, no keyring is started in SetUp: each test creates its own at the moment
// its scenario needs one.
class KeyringMoves : public SidecarDemoLaunch {};

// Two sidecars share one data folder. The first has no bus and must keep the refresh token in the
// file; the second gets a keyring, and its renewal has to move the token there and leave none
// behind in the file.
TEST_F(KeyringMoves, WithoutABusTheFileKeepsTheTokenUntilAKeyringAnswers) {
  // The fixture leaves no session bus reachable.
  std::string uuid, token, file_token;
  {
    SidecarDriver s(env);
    s.send(json{{"cmd", "login"}});
    auto done = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "success"); }, 60s);
    ASSERT_TRUE(done && is_type(*done, "success")) << (done ? done->dump() : "no answer");
    uuid = (*done)["data"]["mclc"]["uuid"];
    token = (*done)["data"]["mclc"]["access_token"];
    auto session = load_session(session_file());
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->token_in_keyring);
    file_token = session->refresh_token;
    // Needed for the searches below: find() with an empty string returns 0, not npos, so an empty
    // token would look like a leak.
    ASSERT_FALSE(file_token.empty());
    EXPECT_EQ(s.finish(), 0);
    std::string log = sidecar_log();
    EXPECT_NE(log.find("Refresh token store: the session file " + session_file().string()), std::string::npos) << log;
    EXPECT_NE(log.find("no session bus"), std::string::npos) << log;
    EXPECT_EQ(log.find(file_token), std::string::npos);
    EXPECT_EQ(printed_without_auth_data(s).find(file_token), std::string::npos);
  }
  // The next write, with a keyring on the bus, moves the token there.
  PrivateKeyring keyring(tmp() / "keyring");
  // A copy, so the keyring's variables reach only the second sidecar and the fixture's env stays
  // without a bus.
  auto with_keyring = env;
  for (const auto &[k, v] : keyring.env())
    with_keyring[k] = v;
  auto session = load_session(session_file());
  // Sixty seconds left forces a renewal at the next launch, and that renewal is the write that
  // moves the token.
  session->expires_at = now_s() + 60;
  ASSERT_TRUE(store_session(session_file(), *session).ok());
  SidecarDriver s(with_keyring);
  s.send(launch_request(token, uuid));
  auto started = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "game_pid"); }, 120s);
  ASSERT_TRUE(started && is_type(*started, "game_pid")) << (started ? started->dump() : "no answer");
  auto item = keyring.signin_item(uuid);
  ASSERT_TRUE(item) << "the renewed token did not move into the keyring";
  // The refresh rotates the token, so the item holds the new one; finding file_token here would
  // mean the old one had merely been copied over.
  EXPECT_NE(item->secret, file_token);
  std::string text = molvarin::testing::read_text(session_file());
  // Neither the new token nor the one the file held before may remain in the text.
  EXPECT_EQ(text.find(item->secret), std::string::npos);
  EXPECT_EQ(text.find(file_token), std::string::npos);
  EXPECT_TRUE(load_session(session_file())->token_in_keyring);
  s.send(json{{"cmd", "stop"}});
  s.wait_type("game_exited", 30s);
  s.finish();
  std::string printed = printed_without_auth_data(s) + sidecar_log();
  EXPECT_EQ(printed.find(item->secret), std::string::npos);
}

// A reachable bus is not enough: when storing the item fails, the sign-in must still succeed, keep
// the token in the file with token_in_keyring false, and give the reason in the log.
TEST_F(KeyringMoves, AKeyringThatCannotBeWrittenLeavesTheTokenInTheFile) {
  // The keyring daemon answers, but holds no keyring and has no one to ask for a password.
  PrivateKeyring keyring(tmp() / "keyring", PrivateKeyring::Start::NoKeyring);
  for (const auto &[k, v] : keyring.env())
    env[k] = v;
  SidecarDriver s(env);
  s.send(json{{"cmd", "login"}});
  auto done = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "success"); }, 60s);
  ASSERT_TRUE(done && is_type(*done, "success")) << (done ? done->dump() : "no answer");
  std::string uuid = (*done)["data"]["mclc"]["uuid"];
  auto session = load_session(session_file());
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->token_in_keyring);
  EXPECT_FALSE(session->refresh_token.empty());
  // Together with the non-empty token in the file, this shows that the token has one home and no
  // half-written item.
  EXPECT_FALSE(keyring.signin_item(uuid));
  EXPECT_EQ(s.finish(), 0);
  std::string log = sidecar_log();
  EXPECT_NE(log.find("Refresh token store: the session file"), std::string::npos) << log;
  EXPECT_NE(log.find("Secret Service unavailable"), std::string::npos) << log;
  EXPECT_EQ((log + printed_without_auth_data(s)).find(session->refresh_token), std::string::npos);
}

} // namespace
} // namespace molvarin::signin
