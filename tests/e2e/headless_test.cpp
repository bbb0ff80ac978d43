// The launcher binary itself: `invoke` and the `--headless` JSON-lines host.
#include <gtest/gtest.h>

#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin {
namespace {

using molvarin::testing::EnvChanges;
using molvarin::testing::HeadlessSession;
using molvarin::testing::invoke;
using molvarin::testing::read_text;

// Drives the launcher binary in its two forms without a window. invoke runs one command per
// process and tells success from failure by the exit code, with the value on standard output or
// the error on standard error. A headless session keeps one process alive, writes a JSON request
// per line and picks the matching answer out of the lines that come back. Both keep settings and
// logs under the APPDATA given in the environment, so separate processes in a test see each
// other's saved settings.
class Launcher : public molvarin::testing::TempAppData {
protected:
  EnvChanges env() const { return {{"APPDATA", appdata().string()}}; }
};

TEST_F(Launcher, InvokePrintsValueOrErrorWithoutSetup) {
  auto ok = invoke("save_config", json{{"config", R"({"ui_scale":1.5})"}}, env());
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  // Values are printed as JSON, so a plain string keeps its quotes.
  EXPECT_EQ(ok.out, "\"Config saved\"\n");
  auto got = invoke("get_config", json::object(), env());
  // The settings come back as one JSON string, which is why the inner quotes are escaped.
  EXPECT_EQ(got.out, "\"{\\\"ui_scale\\\":1.5}\"\n");

  auto bad = invoke("get_launcher_log_tail", json::object(), env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "invalid args `limitBytes` for command `get_launcher_log_tail`: command get_launcher_log_tail missing "
            "required key limitBytes");
  auto unknown = invoke("no_such_command", json::object(), env());
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "command no_such_command not found");

  // invoke runs no setup step: no log session was started.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "logs" / "launcher.log"));
  // An empty optional takes the variable out of the child's environment. With all three gone there
  // is no folder left to fall back on.
  auto no_folder = invoke("get_config", json::object(),
                          {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(no_folder.err, "APPDATA not found");

  // A Linux desktop sets no APPDATA: the settings go under XDG_CONFIG_HOME.
  auto xdg = tmp() / "xdg";
  EnvChanges desktop = {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", xdg.string()}};
  auto saved = invoke("save_config", json{{"config", R"({"memory_allocation":4096})"}}, desktop);
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  // Here the quotes are plain, since the file holds the settings themselves; the get_config output
  // below has them escaped.
  std::string stored = read_text(xdg / "MolvarinLauncher" / "config" / "settings.json");
  EXPECT_NE(stored.find(R"("memory_allocation":4096)"), std::string::npos) << stored;
  std::string got_back = invoke("get_config", json::object(), desktop).out;
  EXPECT_NE(got_back.find(R"(\"memory_allocation\":4096)"), std::string::npos) << got_back;
}

TEST_F(Launcher, HeadlessAnswersEveryRequestAndExitsAtEndOfInput) {
  HeadlessSession s(env());
  auto log = s.request("get_launcher_log");
  ASSERT_EQ(log["ok"], true) << log;
  // The start time follows, so only the beginning is compared.
  EXPECT_EQ(log["value"].get<std::string>().rfind("[SYSTEM] New launcher session started at ", 0), 0u);

  // The session numbers its requests from 1 and this is the second, hence id 2; an extra request
  // above would shift the ids expected below.
  EXPECT_EQ(s.request("log_frontend_message", json{{"msg", "hello"}}),
            json::parse(R"({"id":2,"ok":true,"value":null})"));
  // "[RUST] [FRONTEND] hello" is 23 bytes and the line end makes 24, so the tail is exactly the
  // last line. Anything logged in between would break this.
  auto tail = s.request("get_launcher_log_tail", json{{"limitBytes", 24}});
  EXPECT_EQ(tail["value"], "[RUST] [FRONTEND] hello\n");
  auto unknown = s.request("nope");
  EXPECT_EQ(unknown, json::parse(R"({"id":4,"ok":false,"error":"command nope not found"})"));
  // Without a window nothing can be picked: that is a success with null, not an error.
  auto picked = s.request("pick_install_dir");
  EXPECT_EQ(picked, json::parse(R"({"id":5,"ok":true,"value":null})"));

  s.send_raw("this is not json");
  // A line that cannot be parsed has no id to return, so its answer carries null. Testing for "ok"
  // first skips event lines, which may have no id at all.
  auto answer = s.wait_for([](const json &l) { return l.contains("ok") && l["id"].is_null(); });
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["error"].get<std::string>().rfind("invalid request: ", 0), 0u);
  EXPECT_EQ(s.finish(), 0);
}

TEST_F(Launcher, HeadlessRefusesDeepAndOverlongRequestsAndKeepsAnswering) {
  HeadlessSession s(env());
  int seen = 0; // refusals answered so far: each line waits for its own
  // Refusals all carry a null id, so they can only be told apart by their order. Each call counts
  // from the first line again: for the third refusal want is 3, and the first two matches are
  // passed over.
  auto refused = [&](const std::string &line) {
    s.send_raw(line);
    int n = 0, want = ++seen;
    return s.wait_for(
        [&](const json &l) { return l.contains("ok") && l["ok"] == false && l["id"].is_null() && ++n == want; },
        std::chrono::seconds(60));
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Depth is tried in the id, in the arguments and at the top level. The last line is never
  // closed, yet the depth is what gets reported; at 1000000 bytes it is still under the length
  // limit.
  for (const std::string &line : {R"({"id":)" + deep + R"(,"cmd":"get_config"})",
                                  R"({"id":9,"cmd":"get_config","args":)" + deep + "}", std::string(1000000, '[')}) {
    auto answer = refused(line);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["error"], "invalid request: nested more than 128 arrays and objects deep");
  }
  // 5 << 20 is 5242880 bytes of text, above the limit of 4194304. The id 7 in the line is not
  // returned: the answer has a null id like the other refusals.
  auto too_long =
      refused(R"({"id":7,"cmd":"log_frontend_message","args":{"msg":")" + std::string(5 << 20, 'x') + "\"}}");
  ASSERT_TRUE(too_long);
  EXPECT_EQ((*too_long)["error"], "invalid request: longer than 4194304 bytes");
  // A deep id within the bound comes back as it was sent.
  const json nested = json::parse(std::string(100, '[') + "1" + std::string(100, ']'));
  // Sent raw because request() chooses its own id. The 100 arrays and the object around them make
  // 101 levels, within the 128 allowed.
  s.send_raw(to_compact(json{{"id", nested}, {"cmd", "get_config"}}));
  auto echoed = s.wait_for([&](const json &l) { return l.contains("id") && l["id"] == nested; });
  ASSERT_TRUE(echoed);
  EXPECT_EQ((*echoed)["ok"], true);
  EXPECT_EQ(s.request("log_frontend_message", json{{"msg", "still here"}})["ok"], true);
  EXPECT_EQ(s.finish(), 0);
}

TEST_F(Launcher, HeadlessReportsALogFailureAndKeepsRunning) {
  std::filesystem::create_directories(data_dir());
  // A plain file with the folder's name makes creating the folder fail.
  molvarin::testing::write_text(data_dir() / "logs", "blocks the folder");
  HeadlessSession s(env());
  auto cfg = s.request("get_config");
  EXPECT_EQ(cfg["ok"], true);
  EXPECT_EQ(s.finish(), 0);
  // Read after finish(), when the process has ended and written all it will. The system's own
  // reason follows the text, so it is searched for and not compared whole.
  EXPECT_NE(s.stderr_text().find("Failed to initialize launcher logs: Failed to create logs dir: "), std::string::npos)
      << s.stderr_text();
}

} // namespace
} // namespace molvarin
