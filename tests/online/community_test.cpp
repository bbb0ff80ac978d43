/*
 * Checks how the community commands build their addresses, read the replies and word their errors.
 * A loopback server answers the news and chat routes with whatever status and body the test has
 * set, and records the query it received. Tests set those fields, call a command and compare both
 * the result and what reached the server. Address building and the unreachable site are tested
 * without that server.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "online/community.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
namespace {

using molvarin::testing::LoopbackServer;
using molvarin::testing::ScopedEnv;

TEST(CommunityAddresses, PercentEncodesKeywordAndSource) {
  // No keyword leaves q out, while an empty one still sends "q=". A space becomes %20 and a plus
  // becomes %2B, so the server cannot confuse them; other text is encoded byte by byte as UTF-8.
  struct Case {
    std::optional<std::string> keyword;
    const char *path;
  } cases[] = {
      {std::nullopt, "/fetch/news-data?limit=10&order=DESC"},
      {"", "/fetch/news-data?limit=10&order=DESC&q="},
      {"mod pack+\xE3\x81\x82", "/fetch/news-data?limit=10&order=DESC&q=mod%20pack%2B%E3%81%82"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(notices_path(c.keyword), c.path);
  EXPECT_EQ(chat_path("main"), "/fetch/chat-log?order=DESC&source=main");
}

class Community : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    srv.server.Get("/fetch/news-data", [this](const httplib::Request &req, httplib::Response &res) {
      requests++;
      // Keeps an absent q apart from an empty one, which get_param_value alone could not do.
      last_query = req.has_param("q") ? std::optional<std::string>(req.get_param_value("q")) : std::nullopt;
      res.status = status;
      res.set_content(body, "application/json");
    });
    srv.server.Get("/fetch/chat-log", [this](const httplib::Request &req, httplib::Response &res) {
      requests++;
      last_source = req.get_param_value("source");
      res.status = status;
      res.set_content(body, "application/json");
    });
    // Set after the start, because the server's address is not known earlier.
    env.emplace("MOLVARIN_COMMUNITY_URL", srv.start());
  }
  LoopbackServer srv;
  std::optional<ScopedEnv> env;
  // Handlers run on server threads. The plain fields rely on each command finishing before the
  // test reads or changes them.
  std::atomic<int> requests{0};
  std::optional<std::string> last_query;
  std::string last_source;
  int status = 200;
  std::string body;
};

TEST_F(Community, DeeplyNestedRepliesAreParseErrorsNotCrashes) {
  // 1,048,576 opening brackets: a parser that recursed once per bracket without a limit could
  // exhaust the stack. The second reply hides the same depth inside items.
  const std::string open(1 << 20, '[');
  for (const std::string &reply : {open, R"({"count":1,"items":)" + open}) {
    body = reply;
    auto notices = get_notices_from_db(std::nullopt);
    ASSERT_FALSE(notices.ok());
    EXPECT_EQ(notices.error(), "Failed to parse JSON: nested more than 128 arrays and objects deep");
    auto chat = get_chat_history("main");
    ASSERT_FALSE(chat.ok());
    EXPECT_EQ(chat.error(), notices.error());
  }
  // Nesting within the bound still reads: the items are checked for their shape.
  body = R"({"count":0,"items":[)" + std::string(100, '[') + std::string(100, ']') + "]}";
  auto nested = get_notices_from_db(std::nullopt);
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(), "Failed to parse JSON: invalid type: sequence, expected struct Notice");
}

TEST_F(Community, NoticesKeepTheirFieldsInOrderAndDropOthers) {
  body = R"({"count":1,"items":[{"date":"2025-01-01","bodyHtml":"<p>x</p>","extra":1,"title":"T","id":"7"}]})";
  auto r = get_notices_from_db("\xE3\x82\xA4\xE3\x83\x99\xE3\x83\xB3\xE3\x83\x88 2");
  ASSERT_TRUE(r.ok()) << r.error();
  // Output order is id, title, bodyHtml, date whatever the order in the reply, and the unknown
  // field is gone.
  EXPECT_EQ(r->dump(), R"([{"id":"7","title":"T","bodyHtml":"<p>x</p>","date":"2025-01-01"}])");
  // The server decodes the query back to the original text, so the encoding loses nothing.
  EXPECT_EQ(last_query, "\xE3\x82\xA4\xE3\x83\x99\xE3\x83\xB3\xE3\x83\x88 2");
}

TEST_F(Community, RepliesThatAreNotAListAreErrors) {
  // The first two bodies are valid JSON that lacks a required field: count, then bodyHtml. The 500
  // case has a well-formed list, which shows that the status decides before the body.
  struct Case {
    int status;
    std::string body;
    std::string error_prefix;
  } cases[] = {
      {200, R"({"items":[]})", "Failed to parse JSON: "},
      {200, R"({"count":0,"items":[{"id":"1","title":"t","date":"d"}]})", "Failed to parse JSON: "},
      {200, "not json", "Failed to parse JSON: "},
      {500, R"({"count":0,"items":[]})", "API Error: 500 Internal Server Error"},
      {404, "", "API Error: 404 Not Found"},
  };
  for (const auto &c : cases) {
    status = c.status;
    body = c.body;
    auto r = get_notices_from_db(std::nullopt);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().substr(0, c.error_prefix.size()), c.error_prefix) << r.error();
  }
  // No keyword was given in the loop, so the last request must have come without q.
  EXPECT_FALSE(last_query.has_value());
}

TEST_F(Community, ChatSourceFromArgumentOrSettings) {
  body = R"({"count":1,"items":[{"timestamp":"12:00","message":"hi","username":"steve","x":0}]})";
  // The argument is trimmed and lower-cased before it is checked and sent.
  auto r = get_chat_history(" Main ");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(last_source, "main");
  EXPECT_EQ(r->dump(), R"([{"username":"steve","message":"hi","timestamp":"12:00"}])");

  int before = requests;
  auto refused = get_chat_history("beta");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Invalid chat source. Allowed: main, test, event");
  // An unknown source is refused before any request is made.
  EXPECT_EQ(requests, before);

  struct Case {
    const char *channel;
    const char *source;
  } cases[] = {{"beta", "test"}, {"event", "event"}, {"stable", "main"}, {"nightly", "main"}};
  // Channel names from the settings are mapped, not checked: beta reads the test chat although
  // "beta" is refused as an argument, and an unknown channel falls back to main.
  for (const auto &c : cases) {
    molvarin::testing::write_text(data_dir() / "config" / "settings.json",
                                  std::string(R"({"modpack_channel":")") + c.channel + "\"}");
    ASSERT_TRUE(get_chat_history(std::nullopt).ok());
    EXPECT_EQ(last_source, c.source) << c.channel;
  }
}

TEST(CommunityTransport, UnreachableSiteIsASendError) {
  // Relies on nothing listening on port 1 of the loopback address.
  ScopedEnv env("MOLVARIN_COMMUNITY_URL", "http://127.0.0.1:1");
  auto r = get_notices_from_db(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to send request: ", 0), 0u) << r.error();
}

} // namespace
} // namespace molvarin::online
