// The online commands as the pages reach them: through the launcher binary.
#include <gtest/gtest.h>

#include "testing/loopback_server.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

using molvarin::testing::EnvChanges;
using molvarin::testing::invoke;

// Gives the launcher process a temporary data directory and one loopback server acting as both
// community site and storage. Only the news route is registered, so other requests to that server
// get a 404. Name lookups are pointed at a loopback port too.
class OnlineCommands : public molvarin::testing::TempAppData {
protected:
  EnvChanges env() const {
    return {{"APPDATA", appdata().string()},
            {"TMPDIR", tmp().string()},
            {"MOLVARIN_COMMUNITY_URL", srv.base()},
            {"MOLVARIN_STORAGE_URL", srv.base()},
            {"MOLVARIN_DNS_SERVERS", "127.0.0.1:9"}};
  }
  void SetUp() override {
    TempAppData::SetUp();
    // The item's keys come in another order than the expected output, which shows that the command
    // writes its own order.
    srv.server.Get("/fetch/news-data", [](const httplib::Request &, httplib::Response &res) {
      res.set_content(R"({"count":1,"items":[{"title":"T","id":"1","date":"d","bodyHtml":"b"}]})", "application/json");
    });
    srv.start();
  }
  molvarin::testing::LoopbackServer srv;
};

TEST_F(OnlineCommands, AnswerThroughTheRegistry) {
  struct Case {
    const char *command;
    json args;
    int exit_code;
    // Expected stdout when exit_code is 0, otherwise expected stderr. The stdout texts end in a
    // newline, the error texts do not.
    std::string out_or_err;
  } cases[] = {
      {"get_notices_from_db", json::object(), 0,
       R"([{"id":"1","title":"T","bodyHtml":"b","date":"d"}])"
       "\n"},
      {"get_chat_history", {{"source", "beta"}}, 1, "Invalid chat source. Allowed: main, test, event"},
      {"check_web_url_reachable", {{"url", "   "}}, 0, "false\n"},
      {"check_web_url_reachable", json::object(), 1,
       "invalid args `url` for command `check_web_url_reachable`: command check_web_url_reachable missing required "
       "key url"},
      {"check_server_status", {{"host", " "}}, 0, "false\n"},
      {"apply_launcher_update", json::object(), 1, "Installer not found. Please download again."},
      {"upload_skin", {{"path", "x.png"}, {"variant", "classic"}}, 1, "Not logged in"},
  };
  for (const auto &c : cases) {
    auto r = invoke(c.command, c.args, env());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << r.err;
    EXPECT_EQ(c.exit_code == 0 ? r.out : r.err, c.out_or_err) << c.command;
  }
  // No event route is registered, so the window request gets a 404, which is reported as a reason
  // with exit code 0 and not as a failure.
  auto event = invoke("get_event_mode_state", json::object(), env());
  EXPECT_EQ(event.exit_code, 0);
  EXPECT_EQ(json::parse(event.out)["reason"], "event_window_http_404");
  // Compares the raw text because parsing would hide the key order.
  EXPECT_EQ(event.out.rfind("{\"enabled\":false,\"title\":", 0), 0u) << event.out;
}

} // namespace
} // namespace molvarin
