// The session file with and without the refresh token in it.
#include <gtest/gtest.h>

#include "ms_signin/session.hpp"

namespace molvarin::signin {
namespace {

// Builds the two forms a stored session can take: the token in the file with the flag off, or an
// empty token with the flag on. The other fields are the same, so differences in the results come
// from where the token is kept.
Session sample(bool in_keyring) {
  Session s;
  s.refresh_token = in_keyring ? "" : "CANARY-refresh";
  s.token_in_keyring = in_keyring;
  s.access_token = "game";
  s.expires_at = 100;
  s.client_token = "ct";
  s.profile.id = "6d6f6c766172696e64656d6f706c6179";
  s.profile.name = "molvarin_demo";
  return s;
}

// Round trip of both forms. With the keyring flag the refresh_token key must be missing
// altogether, not merely empty, and the store's name takes its place.
TEST(SessionFile, KeyringMarkerReplacesTheToken) {
  std::string text = serialize_session(sample(true));
  json doc = json::parse(text);
  EXPECT_FALSE(doc.contains("refresh_token")) << text;
  EXPECT_EQ(doc["refresh_token_store"], "secret-service");
  auto back = parse_session(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back->token_in_keyring);
  EXPECT_EQ(back->refresh_token, "");
  EXPECT_EQ(back->access_token, "game");

  auto file = parse_session(serialize_session(sample(false)));
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_FALSE(file->token_in_keyring);
  EXPECT_EQ(file->refresh_token, "CANARY-refresh");
}

TEST(SessionFile, AnUnsettledKeyringIsMarkedBesideTheFilesToken) {
  Session s = sample(false);
  s.keyring_unsettled = true;
  std::string text = serialize_session(s);
  EXPECT_EQ(json::parse(text)["keyring_unsettled"], true) << text;
  auto back = parse_session(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back->keyring_unsettled);
  EXPECT_EQ(back->refresh_token, "CANARY-refresh");
  // Settled, or with the token in the keyring, there is no mark.
  s.keyring_unsettled = false;
  EXPECT_FALSE(json::parse(serialize_session(s)).contains("keyring_unsettled"));
  Session kept = sample(true);
  kept.keyring_unsettled = true;
  EXPECT_FALSE(json::parse(serialize_session(kept)).contains("keyring_unsettled"));
}

TEST(SessionFile, NotASession) {
  // Valid remainder of a session, so in the cases below only the part about the token decides
  // whether parsing succeeds.
  const std::string rest =
      R"("access_token":"g","expires_at":1,"client_token":"c","profile":{"id":"p","name":"n","skins":[],"capes":[]})";
  struct Case {
    const char *why;
    std::string text;
  } cases[] = {
      {"no token and no marker", "{" + rest + "}"},
      {"empty token", R"({"refresh_token":"",)" + rest + "}"},
      {"a store we do not know", R"({"refresh_token_store":"kwallet",)" + rest + "}"},
      {"marker of the wrong type", R"({"refresh_token_store":true,)" + rest + "}"},
  };
  for (const auto &c : cases)
    EXPECT_FALSE(parse_session(c.text).ok()) << c.why;
  // The same remainder parses once a known marker or a non-empty token is put in front, which
  // shows that the refusals above were not caused by the other fields.
  EXPECT_TRUE(parse_session(R"({"refresh_token_store":"secret-service",)" + rest + "}").ok());
  EXPECT_TRUE(parse_session(R"({"refresh_token":"r",)" + rest + "}").ok());
}

} // namespace
} // namespace molvarin::signin
