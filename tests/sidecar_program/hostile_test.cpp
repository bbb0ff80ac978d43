// Hostile or broken metadata through the built sidecar: each case ends its
// launch with an error naming what is wrong, and the same sidecar process
// then answers status and starts a good launch. A stop ends any preparation.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "game_fixture.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// The cmd check matters because a success message may answer another command; a missing cmd reads
// as "" and does not match.
bool status_answer(const json &m) { return is_type(m, "success") && m.value("cmd", "") == "status"; }

// Odd answers a metadata server can give: redirects to other schemes, replies
// that never come, and far more bytes than asked for.
class OddServer {
public:
  // All routes are registered before the server starts. The handlers use the atomics, which are
  // declared before the server and so are destroyed after it.
  OddServer() {
    server.server.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/passwd");
    });
    server.server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
      // 8 << 20 is 8,388,608 bytes, far above the 10 that the oversize row declares.
      res.set_content(std::string(8 << 20, 'x'), "application/octet-stream");
    });
    server.server.Get(R"(/stall/.*)", [this](const httplib::Request &, httplib::Response &res) {
      // Counted before the wait, so a test can tell that a request has arrived and is now being
      // held.
      stalled++;
      // Holds the answer for at most 3000 x 10 ms = 30 s, and checks released between sleeps so
      // that teardown can cut it short.
      for (int i = 0; i < 3000 && !released; i++)
        std::this_thread::sleep_for(10ms);
      res.set_content("{}", "application/json");
    });
    server.start();
  }
  // Runs before the members are destroyed, so a handler still in its loop sees the flag while the
  // server is being taken down.
  ~OddServer() { released = true; }

  std::atomic<int> stalled{0};
  std::atomic<bool> released{false};
  LoopbackServer server;
};

class SidecarHostile : public SidecarGameTest {
protected:
  // A published version with one thing changed.
  json bad_version(const std::string &id, const std::function<void(json &)> &change) {
    // The change comes before publish, so the listed hash covers the altered text and the launch
    // meets the change itself, not a hash mismatch.
    json v = host.vanilla(id, 2);
    change(v);
    host.publish(v);
    return launch_request(game_dir(), id);
  }
  OddServer odd;
};

struct Row {
  const char *what;
  // Called just before the row's launch is sent, since it publishes versions or writes files that
  // must not affect earlier rows.
  std::function<json()> setup; // returns the launch request
  std::string expect;          // in the error message; empty: the game starts
};

TEST_F(SidecarHostile, EachCaseFailsAndTheSidecarCarriesOn) {
  // Only the name, path and url change; the declared hash and size stay those of the ordinary jar.
  // For "gopher" the path becomes org/hostile/gopher/1/gopher-1.jar.
  auto lib_url = [this](const std::string &id, const std::string &url) {
    // A library of its own per row: a file an earlier row brought in place would
    // need no download at all.
    return bad_version(id, [id, url](json &v) {
      auto &lib = v["libraries"][0];
      lib["name"] = "org.hostile:" + id + ":1";
      lib["downloads"]["artifact"]["path"] = "org/hostile/" + id + "/1/" + id + "-1.jar";
      lib["downloads"]["artifact"]["url"] = url;
    });
  };
  std::string port = std::to_string(odd.server.port());
  std::vector<Row> rows = {
      {"version list member of the wrong type",
       [this] {
         // Overwrites the served list directly. This entry never enters listed_, so the next
         // publish replaces the list without it.
         host.put("/meta/mc/game/version_manifest_v2.json",
                  R"({"versions":[{"id":"listed","url":5,"sha1":"0000000000000000000000000000000000000000"}]})");
         return launch_request(game_dir(), "listed");
       },
       "versions[0].url is integer `5`, expected a string"},
      {"main class a number", [&] { return bad_version("main-5", [](json &v) { v["mainClass"] = 5; }); },
       "mainClass is integer `5`"},
      {"library name a number", [&] { return bad_version("name-5", [](json &v) { v["libraries"][0]["name"] = 5; }); },
       "libraries[0].name is integer `5`"},
      {"client SHA-1 a number",
       [&] { return bad_version("sha-5", [](json &v) { v["downloads"]["client"]["sha1"] = 5; }); },
       "downloads.client.sha1 is integer `5`"},
      {"asset object a number",
       [&] {
         // Served at the path where vanilla put its own index, replacing it. The fresh entry
         // carries the matching hash and size, so the odd object is reached instead of a failed
         // download check.
         return bad_version("asset-5", [this](json &v) {
           json e = host.entry("/meta/indexes/asset-5.json", R"({"objects":{"minecraft/x.ogg":5}})");
           e["id"] = "asset-5";
           v["assetIndex"] = e;
         });
       },
       "objects[\"minecraft/x.ogg\"] is integer `5`"},
      {"virtual not a boolean",
       [&] {
         return bad_version("virtual-yes", [this](json &v) {
           json e = host.entry("/meta/indexes/virtual-yes.json", R"({"virtual":"yes","objects":{}})");
           e["id"] = "virtual-yes";
           v["assetIndex"] = e;
         });
       },
       "virtual is string \"yes\""},
      {"stored version file with a wrong type",
       [this] {
         // Written straight into the game directory and never published, so the stored file is
         // what the launch has to judge.
         write_text(game_dir() / "versions" / "stored" / "stored.json", R"({"id":"stored","mainClass":5})");
         return launch_request(game_dir(), "stored");
       },
       "stored.json is unusable: mainClass"},
      {"nested a million levels",
       [this] {
         // The brackets balance and the object is closed, so the text is well-formed JSON and its
         // depth is the only thing to refuse.
         write_text(game_dir() / "versions" / "deep" / "deep.json",
                    R"({"id":"deep","inheritsFrom":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}");
         return launch_request(game_dir(), "deep");
       },
       "nested more than 64 levels deep"},
      {"inheritsFrom a hundred versions deep",
       [this] {
         // Each version inherits from the next: chain0 from chain1, up to chain99 from chain100,
         // which is not written. The row expects the depth message, so the limit must be met
         // before that gap.
         for (int i = 0; i < 100; i++)
           write_text(
               game_dir() / "versions" / ("chain" + std::to_string(i)) / ("chain" + std::to_string(i) + ".json"),
               json{{"id", "chain" + std::to_string(i)}, {"inheritsFrom", "chain" + std::to_string(i + 1)}}.dump());
         return launch_request(game_dir(), "chain0");
       },
       "levels of inheritsFrom deep"},
      {"os.version with 200000 nested groups",
       [&] {
         // The 400,001 characters form a balanced pattern, so the refusal cannot rest on a missing
         // parenthesis.
         return bad_version("groups", [](json &v) {
           v["libraries"][0]["rules"] = {
               {{"action", "allow"}, {"os", {{"version", std::string(200000, '(') + "a" + std::string(200000, ')')}}}}};
         });
       },
       "os.version is not a pattern this launcher accepts"},
      {"catastrophic os.version pattern",
       [&] {
         // Nested repeats make a backtracking matcher try a vast number of splits when the text
         // does not end in Z. The empty expectation means that the game must still start within
         // the wait below; whether -Dx=1 is passed is not checked.
         return bad_version("catastrophic", [](json &v) {
           std::string p = "^(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*Z$";
           v["arguments"]["jvm"].push_back(
               {{"rules", {{{"action", "allow"}, {"os", {{"version", p}}}}}}, {"value", "-Dx=1"}});
         });
       },
       ""},
      {"gopher library", [&] { return lib_url("gopher", "gopher://127.0.0.1:" + port + "/_PING%0d%0a"); },
       "only http and https"},
      {"dict library", [&] { return lib_url("dict", "dict://127.0.0.1:" + port + "/info"); }, "only http and https"},
      {"file library", [&] { return lib_url("file", "file:///dev/zero"); }, "only http and https"},
      {"redirect to a file", [&] { return lib_url("redirect", odd.server.url("/to-file")); },
       "Could not download the library"},
      {"more bytes than declared",
       [&] {
         return bad_version("oversize", [this](json &v) {
           // The hash is wrong for these bytes as well, but the expected message is about size, so
           // the excess must be reported first.
           auto &a = v["libraries"][0]["downloads"]["artifact"];
           a["url"] = odd.server.url("/big");
           a["size"] = 10;
         });
       },
       "more than the 10 bytes its version file declares arrived"},
  };

  // One process serves all rows, so anything a failed launch leaves behind in it would show up in
  // a later row.
  SidecarDriver s(env());
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    // Taken before the send, so answers to earlier rows cannot match: with 7 messages so far, the
    // search starts at index 7.
    size_t from = s.messages().size();
    s.send(row.setup());
    // Waits for either outcome, so a launch that ends the wrong way fails at once instead of after
    // 60 s.
    auto end = s.wait_for([](const json &m) { return is_type(m, "error") || is_type(m, "game_pid"); }, 60s, from);
    ASSERT_TRUE(end) << json(s.messages()).dump();
    if (row.expect.empty()) {
      EXPECT_TRUE(is_type(*end, "game_pid")) << end->dump();
      // The game must have exited before the next row launches another in the same process.
      s.send({{"cmd", "stop"}});
      ASSERT_TRUE(s.wait_for([](const json &m) { return is_type(m, "game_exited"); }, 60s, from));
    } else {
      ASSERT_TRUE(is_type(*end, "error")) << end->dump();
      EXPECT_NE((*end)["message"].get<std::string>().find(row.expect), std::string::npos) << end->dump();
    }
    s.send({{"cmd", "status"}});
    ASSERT_TRUE(s.wait_for(status_answer, 60s, from));
  }
  // No partial download is left behind.
  for (const auto &e : stdfs::recursive_directory_iterator(game_dir()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();

  // The same process still starts a good game.
  host.publish(host.vanilla("good", 2));
  // A new mark is needed here, since the rows above already left error, game_pid and game_exited
  // messages.
  size_t from = s.messages().size();
  s.send(launch_request(game_dir(), "good"));
  ASSERT_TRUE(s.wait_for([](const json &m) { return is_type(m, "game_pid"); }, 60s, from)) << json(s.messages()).dump();
  s.send({{"cmd", "stop"}});
  ASSERT_TRUE(s.wait_for([](const json &m) { return is_type(m, "game_exited"); }, 60s, from));
  EXPECT_EQ(s.finish(), 0);
}

TEST_F(SidecarHostile, StopEndsAPreparationThatWaitsOnTheNetwork) {
  struct Case {
    const char *what;
    std::function<std::map<std::string, std::string>()> env;
    std::function<json()> request;
  };
  std::vector<Case> cases = {
      {"version list never answers",
       [this] {
         // Only the metadata address changes. Everything below /stall/ is held, so the launch
         // hangs on its first metadata request.
         auto e = env();
         e["MOLVARIN_MC_META_URL"] = odd.server.url("/stall/meta");
         return e;
       },
       [this] { return launch_request(game_dir(), "1.20.1"); }},
      {"library never arrives", [this] { return env(); },
       [this] {
         // The other files are served normally, so this case hangs later, in the library download.
         json v = host.vanilla("slow", 2);
         v["libraries"][0]["downloads"]["artifact"]["url"] = odd.server.url("/stall/lib.jar");
         host.publish(v);
         return launch_request(game_dir(), "slow");
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The counter is shared by the cases and never reset, so arrival means rising above this
    // value, not above zero.
    int seen = odd.stalled;
    // Each case needs its own process because the environment differs.
    SidecarDriver s(c.env());
    s.send(c.request());
    // Waits up to 2000 x 10 ms = 20 s for the held request. A stop sent earlier might arrive
    // before the preparation reached the network and would prove nothing about waiting on it.
    for (int i = 0; i < 2000 && odd.stalled == seen; i++)
      std::this_thread::sleep_for(10ms);
    ASSERT_GT(odd.stalled, seen);
    s.send({{"cmd", "stop"}});
    // The stall lasts 30 s; the stop must not wait for it.
    auto e = s.wait_type("error", 5s);
    ASSERT_TRUE(e) << json(s.messages()).dump();
    EXPECT_NE((*e)["message"].get<std::string>().find("cancelled"), std::string::npos) << e->dump();
    // Shows that the process outlives the cancelled launch. No start mark is needed, as this
    // driver has been asked for status only once.
    s.send({{"cmd", "status"}});
    ASSERT_TRUE(s.wait_for(status_answer, 5s));
  }
}

} // namespace
} // namespace molvarin::testing
