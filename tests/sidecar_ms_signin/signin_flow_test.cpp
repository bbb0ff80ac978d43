/*
 * Runs the sign-in service end to end against a local fake of the identity services: a test sets
 * switches on the fake or the config, starts a login or asks for a launch token, then checks the
 * messages sent and the requests the fake saw. SetUp points the four service addresses at the
 * fake. A callback sorts the service's messages into two lists under a mutex, and tests read them
 * without the lock only once wait_idle or token_for_launch has returned. Renewal tests need no
 * browser, as they write a session file first. Planted tokens carry the word CANARY, so a plain
 * text search finds a leak.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_identity.hpp"
#include "kept_token.hpp"
#include "ms_signin/pkce.hpp"
#include "ms_signin/service.hpp"
#include "ms_signin/session.hpp"
#include "store/account.hpp"
#include "testing/file_modes.hpp"
#include "testing/silent_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::signin {
namespace {

using namespace std::chrono_literals;
using molvarin::testing::FakeIdentity;

// Wall clock and not the steady clock, because expires_at is stored in a file as seconds since the
// epoch and has to be comparable with it.
int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Polls f every 10 ms. The call after the loop catches a condition that came true during the last
// sleep, and means that f runs at least once even with a limit of zero. No lock is held around f.
bool eventually(const std::function<bool()> &f, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

class SigninFlow : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    // Comes first, since data_dir() and tmp() are asked for paths further down.
    TempAppData::SetUp();
    fake.start();
    cfg.client_id = "demo-client";
    cfg.auth_url = fake.ms_url();
    cfg.xbl_url = fake.xbl_url();
    cfg.xsts_url = fake.xsts_url();
    cfg.mc_url = fake.mc_url();
    cfg.session_file = data_dir() / "config" / "sidecar_session.json";
    cfg.browser_limit = 20s;
    cfg.backoff_base = 5ms;
    // Enough tries to get past two 429 answers, and few enough that a lasting failure ends quickly
    // with the 5 ms backoff.
    cfg.attempts = 3;
    browser_args = tmp() / "browser-args.txt";
    set_browser(true);
  }
  // A browser that follows the authorize address (and its redirect) like a real one, or only opens it.
  void set_browser(bool follow) {
    // optional::emplace destroys the value of an earlier call before it builds the new one, so a
    // test can call set_browser(false) although SetUp has already called it with true.
    browser_env.emplace("BROWSER", MOLVARIN_TEST_BROWSER_EXE);
    browser_mode.emplace("MOLVARIN_TEST_BROWSER", follow ? "fetch" : "open");
    browser_record.emplace("MOLVARIN_TEST_BROWSER_RECORD", browser_args.string());
  }
  // Both callbacks point into the fixture, so the service must not outlive it; tests keep it in a
  // local variable, which goes first. The config callback copies cfg as it stands when called, and
  // without the mutex, so cfg has to be changed before a login or renewal starts.
  std::unique_ptr<SigninService> service() {
    return std::make_unique<SigninService>(
        [this](const json &m) {
          // The callback can run while the test thread looks at the lists, hence the lock. With
          // login_started kept out of messages, a test can insist on a size of exactly one. A
          // message without a type lands in messages, where such a check notices it.
          std::lock_guard l(mu);
          (m.value("type", "") == "login_started" ? started : messages).push_back(m);
        },
        [this]() -> Result<SigninConfig> { return cfg; });
  }
  // Returns a copy of what has been collected since the fixture began or messages was last
  // cleared, not just this login's share. A test that calls it in a loop has to clear messages
  // before each round.
  std::vector<json> login_once() {
    auto s = service();
    s->login();
    s->wait_idle();
    std::lock_guard l(mu);
    return messages;
  }
  // Insists on a single message of type error and returns its text. Anything else is recorded as a
  // failure together with the first message, and the caller carries on.
  std::string only_error(const std::vector<json> &m) {
    EXPECT_EQ(m.size(), 1u);
    if (m.size() != 1 || m[0].value("type", "") != "error") {
      ADD_FAILURE() << (m.empty() ? std::string("no message") : m[0].dump());
      return "";
    }
    std::string text = m[0]["message"];
    // Checked here so that each test using this helper also proves that no planted token slipped
    // into the error text.
    EXPECT_EQ(text.find("CANARY"), text.npos) << text;
    return text;
  }
  // Puts a signed-in player on disk as if an earlier login had stored it. The fake is given the
  // same refresh token, so that the two agree when a renewal sends it. The expires_at value
  // decides whether a test sees a fresh, an ending or an expired token.
  void write_session(const std::string &access, int64_t expires_at) {
    Session s;
    s.refresh_token = "CANARY-refresh-old";
    s.access_token = access;
    s.expires_at = expires_at;
    s.client_token = "ct";
    s.profile.id = FakeIdentity::kUuid;
    s.profile.name = "Yukimi_dev";
    ASSERT_TRUE(store_session(cfg.session_file, s).ok());
    fake.set_refresh_token("CANARY-refresh-old");
  }

  FakeIdentity fake;
  SigninConfig cfg;
  // Written by the test browser; if the file does not exist after a login, no browser was started.
  std::filesystem::path browser_args;
  std::optional<molvarin::testing::ScopedEnv> browser_env, browser_mode, browser_record;
  // Guards messages and started, which the service's callback fills. It does not cover cfg.
  std::mutex mu;
  std::vector<json> messages;
  std::vector<json> started; // login_started, apart from the outcome
};

// Follows one login through all its steps and compares what each one handed to the next: authorize
// query, token request, Xbox ticket, XSTS token, game login, and at last the session on disk.
TEST_F(SigninFlow, FullChainSignsInWithPkceAndStoresTheSession) {
  auto m = login_once();
  ASSERT_EQ(m.size(), 1u);
  ASSERT_EQ(m[0]["type"], "success") << m[0].dump();
  EXPECT_EQ(m[0]["cmd"], "login");
  const json &d = m[0]["data"];
  EXPECT_EQ(d["profile"]["id"], FakeIdentity::kUuid);
  EXPECT_EQ(d["profile"]["name"], "Yukimi_dev");
  EXPECT_EQ(d["profile"]["skins"][0]["variant"], "SLIM");
  EXPECT_EQ(d["profile"]["capes"], json::array());
  const json &mclc = d["mclc"];
  EXPECT_EQ(mclc["access_token"], fake.game_token());
  EXPECT_EQ(mclc["uuid"], FakeIdentity::kUuid);
  EXPECT_EQ(mclc["name"], "Yukimi_dev");
  EXPECT_EQ(mclc["user_properties"], json::object());
  EXPECT_FALSE(mclc["client_token"].get<std::string>().empty());
  EXPECT_EQ(mclc["meta"]["type"], "msa");
  // One day ahead, 24 * 3600 = 86400 seconds. The 60 seconds of tolerance cover the time between
  // the service's look at the clock and this one.
  EXPECT_NEAR(mclc["meta"]["expires_at"].get<double>(), now_s() + 86400, 60);
  // The message leaves the service, so it may carry the game token but neither the refresh token
  // nor the Microsoft access token.
  EXPECT_EQ(m[0].dump().find("CANARY-refresh"), std::string::npos) << "refresh token left the session";
  EXPECT_EQ(m[0].dump().find(FakeIdentity::kMsAccess), std::string::npos);

  // What the pages pass to save_auth_info is accepted by the account store.
  auto parsed = store::parse_sidecar_auth_response(d.dump());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->access_token(), fake.game_token());

  auto az = fake.authorize_query();
  ASSERT_TRUE(az);
  EXPECT_EQ((*az)["client_id"], "demo-client");
  EXPECT_EQ((*az)["response_type"], "code");
  EXPECT_EQ((*az)["scope"], "XboxLive.signin offline_access");
  EXPECT_EQ((*az)["code_challenge_method"], "S256");
  // rfind with position 0 matches at the start of the string or not at all. The port is left out
  // of the comparison because it is not known beforehand; other tests read it from this address.
  EXPECT_EQ((*az)["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_GE((*az)["state"].size(), 20u);

  auto tokens = fake.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  auto &t = tokens[0];
  EXPECT_EQ(t["grant_type"], "authorization_code");
  EXPECT_EQ(t["client_id"], "demo-client");
  EXPECT_EQ(t["code"], FakeIdentity::kCode);
  EXPECT_EQ(t["redirect_uri"], (*az)["redirect_uri"]);
  // PKCE ties the two requests together: the authorize step shows only the hash of the verifier
  // and the token step sends the verifier itself, so hashing the second must give the first.
  EXPECT_EQ(code_challenge_s256(t["code_verifier"]), (*az)["code_challenge"]);
  // A public client cannot keep a secret, so none may be sent; the verifier proves that both
  // requests have the same sender.
  EXPECT_EQ(t.count("client_secret"), 0u);

  auto xbl = fake.bodies("xbl");
  ASSERT_EQ(xbl.size(), 1u);
  EXPECT_EQ(xbl[0]["Properties"]["RpsTicket"], std::string("d=") + FakeIdentity::kMsAccess);
  EXPECT_EQ(xbl[0]["Properties"]["AuthMethod"], "RPS");
  EXPECT_EQ(xbl[0]["Properties"]["SiteName"], "user.auth.xboxlive.com");
  auto xsts = fake.bodies("xsts");
  ASSERT_EQ(xsts.size(), 1u);
  EXPECT_EQ(xsts[0]["Properties"]["SandboxId"], "RETAIL");
  EXPECT_EQ(xsts[0]["RelyingParty"], "rp://api.minecraftservices.com/");
  EXPECT_EQ(fake.bodies("login")[0]["identityToken"], std::string("XBL3.0 x=uhs-of-xsts;") + FakeIdentity::kXsts);

  // The mask keeps the nine permission bits for owner, group and others and drops whatever else
  // the mode holds.
  EXPECT_EQ(molvarin::testing::mode_bits(cfg.session_file) & 0777, molvarin::testing::kOwnerOnlyFileMode);
  auto session = load_session(cfg.session_file);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->token_in_keyring, kTokenInSystemStore);
  EXPECT_EQ(kept_refresh_token(*session), fake.refresh_token());
  EXPECT_EQ(session->access_token, fake.game_token());
  EXPECT_EQ(session->profile.id, FakeIdentity::kUuid);

  // The browser's command line carries the address, never the code or the verifier.
  std::string args = molvarin::testing::read_text(browser_args);
  EXPECT_NE(args.find(fake.ms_url() + "/authorize?"), std::string::npos) << args;
  EXPECT_EQ(args.find(t["code_verifier"]), std::string::npos);
  EXPECT_EQ(args.find("CANARY"), std::string::npos);
}

// The fake's own redirect carries a wrong state, so the login stays open until the test sends the
// right redirect itself. Until then a foreign request gets a 404 and must cause neither a token
// request nor a message.
TEST_F(SigninFlow, WrongStateAndStrangersAreIgnoredUntilTheRightRedirect) {
  fake.authorize = FakeIdentity::Authorize::WrongState;
  auto s = service();
  s->login();
  // The port and the state are chosen by the service, so the test has to wait for the authorize
  // request before it can read them.
  ASSERT_TRUE(eventually([&] { return fake.authorize_query().has_value(); }));
  auto az = *fake.authorize_query();
  std::string uri = az["redirect_uri"];
  int port = std::stoi(uri.substr(std::string("http://127.0.0.1:").size()));
  httplib::Client cli("127.0.0.1", port);
  EXPECT_EQ(cli.Get("/favicon.ico")->status, 404);
  EXPECT_EQ(cli.Get("/?code=x&state=guess")->status, 404);
  // Gives a mistaken token request time to arrive. The absence of something cannot be polled for
  // with eventually.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fake.token_requests().empty()) << "a token was requested for a foreign redirect";
  {
    // The login is still running at this point, so the lock is needed; after wait_idle the list is
    // read without it.
    std::lock_guard l(mu);
    EXPECT_TRUE(messages.empty());
  }
  auto ok = cli.Get("/?code=" + std::string(FakeIdentity::kCode) + "&state=" + az["state"]);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  s->wait_idle();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["type"], "success") << messages[0].dump();
  EXPECT_EQ(fake.token_requests().size(), 1u);
}

// The expected text speaks of five minutes although the limit here is 800 ms: the wording does not
// follow browser_limit.
TEST_F(SigninFlow, OnlyAWrongStateEndsInTheTimeLimitWithoutATokenRequest) {
  fake.authorize = FakeIdentity::Authorize::WrongState;
  cfg.browser_limit = 800ms;
  std::string text = only_error(login_once());
  EXPECT_NE(text.find("5分以内"), text.npos) << text;
  EXPECT_EQ(fake.hits("token"), 0);
}

// The refusal comes back as access_denied in place of a code, so there is nothing to exchange: the
// token service is not asked and no session is stored.
TEST_F(SigninFlow, DeclinedConsentIsACancelledSignIn) {
  fake.authorize = FakeIdentity::Authorize::Deny;
  std::string text = only_error(login_once());
  EXPECT_NE(text.find("キャンセル"), text.npos) << text;
  EXPECT_NE(text.find("access_denied"), text.npos) << text;
  EXPECT_EQ(fake.hits("token"), 0);
  EXPECT_FALSE(std::filesystem::exists(cfg.session_file));
}

TEST_F(SigninFlow, EmptyClientIdFailsBeforeAnyRequest) {
  cfg.client_id = "";
  std::string text = only_error(login_once());
  EXPECT_NE(text.find("クライアントID"), text.npos) << text;
  EXPECT_EQ(fake.hits("authorize"), 0);
  EXPECT_FALSE(std::filesystem::exists(browser_args)) << "a browser was opened";
}

// Without a redirect the address follows from the code: 2148916233 leads to the CreateAccount
// page. An accepted redirect takes its place, as the case ending in ?x=1 shows, while a
// javascript: address is dropped and the code's own address is used again.
TEST_F(SigninFlow, XstsRefusalsNameTheirCauseAndAddress) {
  struct Case {
    uint64_t xerr;
    std::string redirect, expect_text, expect_address;
  };
  std::vector<Case> cases = {
      {2148916233ULL, "", "Xboxのプロフィールがありません", "https://start.ui.xboxlive.com/CreateAccount"},
      {2148916235ULL, "", "国または地域", "https://www.xbox.com/regions"},
      {2148916236ULL, "", "年齢の確認", "https://account.xbox.com/"},
      {2148916237ULL, "", "年齢の確認", "https://account.xbox.com/"},
      {2148916238ULL, "", "ファミリー", "https://start.ui.xboxlive.com/AddChildToFamily"},
      {2148916238ULL, "https://start.ui.xboxlive.com/AddChildToFamily?x=1", "ファミリー",
       "https://start.ui.xboxlive.com/AddChildToFamily?x=1"},
      {2148916233ULL, "javascript:alert(1)", "Xboxのプロフィールがありません",
       "https://start.ui.xboxlive.com/CreateAccount"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.xerr);
    // The rounds share one fixture; a message left from the round before would make only_error
    // count two.
    messages.clear();
    fake.xerr = c.xerr;
    fake.xerr_redirect = c.redirect;
    std::string text = only_error(login_once());
    EXPECT_NE(text.find(c.expect_text), text.npos) << text;
    EXPECT_NE(text.find(c.expect_address), text.npos) << text;
    EXPECT_NE(text.find("XErr " + std::to_string(c.xerr)), text.npos) << text;
    EXPECT_EQ(text.find("javascript:"), text.npos) << text;
  }
  // Counted over all seven rounds: a refusal at the XSTS step ends the chain before the game
  // login.
  EXPECT_EQ(fake.hits("login"), 0);
}

TEST_F(SigninFlow, GameServiceFailuresSayWhatToDo) {
  struct Case {
    const char *name;
    std::function<void(FakeIdentity &)> setup;
    std::string expect_text, expect_detail;
  };
  std::vector<Case> cases = {
      {"not approved", [](FakeIdentity &f) { f.login_status = 403; }, "許可されていません", "403 Forbidden"},
      {"no ownership",
       [](FakeIdentity &f) {
         // Both are switched off here. With only the profile missing, as in the next case, the
         // same 404 has to produce a different text, so the entitlement tells the two apart.
         f.entitled = false;
         f.has_profile = false;
       },
       "所有していません", "404"},
      {"no profile yet", [](FakeIdentity &f) { f.has_profile = false; }, "プロフィールがまだありません", "404"},
      {"rate limited", [](FakeIdentity &f) { f.login_429_times = 100; }, "要求が多すぎる", "429"},
      {"services down", [](FakeIdentity &f) { f.login_status = 503; }, "エラーが発生しました", "503"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // Undoes what an earlier case changed, since the fake lives through the whole loop. A case
    // that uses a further switch needs its reset here as well.
    fake.login_status = 200;
    fake.login_429_times = 0;
    fake.entitled = true;
    fake.has_profile = true;
    c.setup(fake);
    std::string text = only_error(login_once());
    EXPECT_NE(text.find(c.expect_text), text.npos) << text;
    EXPECT_NE(text.find(c.expect_detail), text.npos) << text;
    EXPECT_FALSE(std::filesystem::exists(cfg.session_file));
  }
}

// A registration that is not a public client is the distributor's fault: no
// new sign-in helps, and the text says so.
TEST_F(SigninFlow, ConfidentialClientRegistrationIsAConfigurationFault) {
  fake.confidential_client = true;
  std::string text = only_error(login_once());
  EXPECT_NE(text.find("配布元にお問い合わせください"), text.npos) << text;
  EXPECT_EQ(text.find("もう一度サインイン"), text.npos) << text;
  EXPECT_NE(text.find("invalid_client: AADSTS7000218"), text.npos) << text;
  // The error name and the AADSTS number stay in the text, but the trace data must not.
  EXPECT_EQ(text.find("Trace ID"), text.npos) << text;
  EXPECT_EQ(fake.hits("xbl"), 0);
}

// Two refusals and one success make three requests, which uses up cfg.attempts exactly. One more
// 429 would turn this into the rate limit error.
TEST_F(SigninFlow, RateLimitingIsRetriedAfterBackoff) {
  fake.login_429_times = 2;
  auto m = login_once();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["type"], "success") << m[0].dump();
  EXPECT_EQ(fake.hits("login"), 3);
}

// The counterpart of the "no ownership" case: the entitlement is missing there too, but here the
// profile exists, and that is enough to sign in.
TEST_F(SigninFlow, GamePassWithoutStoreEntitlementSignsInByProfile) {
  fake.entitled = false;
  auto m = login_once();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["type"], "success") << m[0].dump();
}

TEST_F(SigninFlow, UnreachableServiceIsANetworkFailure) {
  // Nothing is expected to listen on port 1, so the connection is refused at once. Only the game
  // service is moved there; the steps before it still reach the fake, which is why the text names
  // the Minecraft login.
  cfg.mc_url = "http://127.0.0.1:1";
  std::string text = only_error(login_once());
  EXPECT_NE(text.find("接続できませんでした"), text.npos) << text;
  EXPECT_NE(text.find("Minecraft login"), text.npos) << text;
}

// With Stay no redirect comes back by itself, so the first login is still waiting when the second
// begins. The test then completes the second by hand, and only that one may report an outcome.
TEST_F(SigninFlow, ASecondLoginCancelsTheWaitingOne) {
  fake.authorize = FakeIdentity::Authorize::Stay;
  auto s = service();
  s->login();
  ASSERT_TRUE(eventually([&] { return fake.hits("authorize") == 1; }));
  // Saved now, because authorize_query gives the second login's values later on.
  std::string first_uri = (*fake.authorize_query())["redirect_uri"];
  std::string first_state = (*fake.authorize_query())["state"];
  s->login();
  ASSERT_TRUE(eventually([&] { return fake.hits("authorize") == 2; }));
  auto az = *fake.authorize_query();
  EXPECT_NE(az["state"], first_state);
  int port = std::stoi(az["redirect_uri"].substr(std::string("http://127.0.0.1:").size()));
  httplib::Client cli("127.0.0.1", port);
  auto ok = cli.Get("/?code=" + std::string(FakeIdentity::kCode) + "&state=" + az["state"]);
  ASSERT_TRUE(ok);
  s->wait_idle();
  ASSERT_EQ(messages.size(), 1u) << "the superseded sign-in spoke up";
  EXPECT_EQ(messages[0]["type"], "success") << messages[0].dump();
  int first_port = std::stoi(first_uri.substr(std::string("http://127.0.0.1:").size()));
  httplib::Client old("127.0.0.1", first_port);
  old.set_connection_timeout(1);
  // An httplib result is false only when no response came back, so even a 404 from the old port
  // would fail this check.
  EXPECT_FALSE(old.Get("/?code=x&state=" + first_state)) << "the first listener is still open";
}

// The player's cancel ends a sign-in that waits for the browser at once: one
// error that says so, the listener closed, no token asked for. The start
// message carried the address the browser was sent to.
TEST_F(SigninFlow, CancelEndsTheWaitingSignInAtOnce) {
  fake.authorize = FakeIdentity::Authorize::Stay;
  set_browser(false);
  auto s = service();
  s->cancel(); // nothing in progress: no word
  s->login();
  // Makes sure that the cancel meets a login already waiting for the browser and not one that is
  // still starting.
  ASSERT_TRUE(eventually([&] { return fake.hits("authorize") == 1; }));
  auto az = *fake.authorize_query();
  int port = std::stoi(az["redirect_uri"].substr(std::string("http://127.0.0.1:").size()));
  s->cancel();
  s->wait_idle();
  // The demand for a single message also covers the first cancel: had it said anything while idle,
  // there would be two.
  std::string text = only_error(messages);
  EXPECT_NE(text.find("キャンセルされました"), text.npos) << text;
  EXPECT_NE(text.find("cancelled in the launcher"), text.npos) << text;
  EXPECT_EQ(fake.hits("token"), 0);
  httplib::Client old("127.0.0.1", port);
  old.set_connection_timeout(1);
  EXPECT_FALSE(old.Get("/?code=x&state=" + az["state"])) << "the listener is still open";

  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["cmd"], "login");
  std::string url = started[0]["url"];
  EXPECT_EQ(url.rfind(cfg.auth_url + "/authorize?", 0), 0u) << url;
  std::string opened = molvarin::testing::read_text(browser_args);
  EXPECT_EQ(opened, url + "\n"); // the very address the browser got
  EXPECT_NE(url.find("state=" + az["state"]), url.npos) << url;
}

// A cancel while the chain runs stops it: the Xbox step's request is cut off.
TEST_F(SigninFlow, CancelStopsTheChainInFlight) {
  fake.hold_xbl = true;
  auto s = service();
  s->login();
  // Once the Xbox request has arrived, the browser and token steps are over, so the cancel hits
  // the chain in the middle of a request that the fake is holding.
  ASSERT_TRUE(eventually([&] { return fake.hits("xbl") == 1; }));
  auto asked = std::chrono::steady_clock::now();
  s->cancel();
  s->wait_idle();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  std::string text = only_error(messages);
  EXPECT_NE(text.find("cancelled in the launcher"), text.npos) << text;
  EXPECT_FALSE(std::filesystem::exists(cfg.session_file));
}

// 300 seconds left count as too few, so the token is renewed although it is still valid. The next
// test shows that 3600 seconds are enough; the threshold lies somewhere between.
TEST_F(SigninFlow, TokenNearItsEndIsRenewedBeforeLaunch) {
  write_session("CANARY-game-old", now_s() + 300);
  auto s = service();
  auto token = s->token_for_launch(FakeIdentity::kUuid, "request-token");
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, fake.game_token());
  EXPECT_NE(*token, "CANARY-game-old");
  // A renewal reports itself as token_update. Its data has the shape of a login's data, which the
  // account store's parser has to accept below.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["type"], "token_update");
  EXPECT_EQ(messages[0]["data"]["mclc"]["access_token"], *token);
  EXPECT_EQ(messages[0]["data"]["profile"]["name"], "Yukimi_dev");
  EXPECT_TRUE(store::parse_sidecar_auth_response(messages[0]["data"].dump()).ok());
  EXPECT_EQ(messages[0].dump().find("CANARY-refresh"), std::string::npos);
  auto tokens = fake.token_requests();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["grant_type"], "refresh_token");
  EXPECT_EQ(tokens[0]["refresh_token"], "CANARY-refresh-old");
  EXPECT_EQ(tokens[0]["scope"], "XboxLive.signin offline_access");
  auto session = load_session(cfg.session_file);
  ASSERT_TRUE(session);
  // The renewal's answer brought a new refresh token. The next renewal sends the stored one, so
  // the old value must not stay.
  EXPECT_EQ(kept_refresh_token(*session), "CANARY-refresh-2") << "rotated refresh token not kept";
  EXPECT_EQ(session->access_token, *token);
  EXPECT_NEAR(static_cast<double>(session->expires_at), now_s() + 86400, 60);
  EXPECT_EQ(molvarin::testing::mode_bits(cfg.session_file) & 0777, molvarin::testing::kOwnerOnlyFileMode);
}

TEST_F(SigninFlow, LaunchTokenChoiceWithoutRenewal) {
  // A session token with time to spare is used as it is, for that player only.
  write_session("CANARY-game-fresh", now_s() + 3600);
  auto s = service();
  EXPECT_EQ(*s->token_for_launch(FakeIdentity::kUuid, "request-token"), "CANARY-game-fresh");
  // The same player's id written with dashes has to find the session too.
  EXPECT_EQ(*s->token_for_launch("0f3c9a1e-5b7d-4c2a-8e6f-1b3d5a7c9e0f", "request-token"), "CANARY-game-fresh");
  EXPECT_EQ(*s->token_for_launch("ffffffffffffffffffffffffffffffff", "request-token"), "request-token");
  // A corrupt session counts as signed out.
  molvarin::testing::write_text(cfg.session_file, "{\"refresh_token\":");
  EXPECT_EQ(*s->token_for_launch(FakeIdentity::kUuid, "request-token"), "request-token");
  std::filesystem::remove(cfg.session_file);
  EXPECT_EQ(*s->token_for_launch(FakeIdentity::kUuid, "request-token"), "request-token");
  // Holds for all five calls above: whether the session's token or the request's was chosen, none
  // of them started a renewal.
  EXPECT_EQ(fake.hits("token"), 0);
  EXPECT_TRUE(messages.empty());
}

// The old token ran out a minute ago and the refresh token is refused, so there is nothing left to
// launch with. The error is the call's return value and no message is sent; the dead session is
// removed.
TEST_F(SigninFlow, RefusedRefreshClearsTheSessionAndAsksToSignInAgain) {
  write_session("CANARY-game-old", now_s() - 60);
  fake.refuse_refresh = true;
  auto s = service();
  auto token = s->token_for_launch(FakeIdentity::kUuid, "request-token");
  ASSERT_FALSE(token.ok());
  EXPECT_NE(token.error().find("もう一度"), std::string::npos) << token.error();
  EXPECT_NE(token.error().find("invalid_grant"), std::string::npos) << token.error();
  EXPECT_EQ(token.error().find("CANARY"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(cfg.session_file));
  EXPECT_TRUE(messages.empty());
}

// The same server fault with two outcomes: with 120 seconds left the failed renewal falls back on
// the old token, and one second past the end it becomes an error that names the 500.
TEST_F(SigninFlow, TransientRenewalFailureKeepsAStillValidToken) {
  fake.login_status = 500;
  write_session("CANARY-game-old", now_s() + 120);
  auto s = service();
  EXPECT_EQ(*s->token_for_launch(FakeIdentity::kUuid, "r"), "CANARY-game-old");
  // Restores the fake's refresh token as well as the file, since the first renewal may have
  // changed either before the game login failed.
  write_session("CANARY-game-old", now_s() - 1);
  auto expired = s->token_for_launch(FakeIdentity::kUuid, "r");
  ASSERT_FALSE(expired.ok());
  EXPECT_NE(expired.error().find("500"), std::string::npos) << expired.error();
  EXPECT_TRUE(std::filesystem::exists(cfg.session_file)) << "a transient failure must not sign the player out";
  EXPECT_TRUE(messages.empty());
}

// Sign-in services that take the connection and never answer hold a launch up
// for the renewal's short limit only; the token that still works is used.
TEST_F(SigninFlow, SilentServicesAtRenewalLaunchWithTheStillValidToken) {
  molvarin::testing::SilentServer silent;
  // Only the first service of a renewal is moved, so the request for a new token is the one left
  // hanging.
  cfg.auth_url = silent.base();
  // Even if all three attempts ran into this limit, that would be 1.5 seconds plus the short
  // backoff, well below the 10 seconds checked at the end.
  cfg.renew_request_limit = 500ms;
  write_session("CANARY-game-old", now_s() + 120);
  auto s = service();
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(*s->token_for_launch(FakeIdentity::kUuid, "r"), "CANARY-game-old");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "the renewal waited for the general request limit";
  EXPECT_TRUE(std::filesystem::exists(cfg.session_file));
}

} // namespace
} // namespace molvarin::signin
