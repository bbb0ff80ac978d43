// The sidecar bridge end to end: the scripted sidecar program beside a copy
// of the launcher, driven through --headless.
#include <gtest/gtest.h>

#include <sstream>

#ifdef _WIN32
#include <chrono>
#include <thread>

#include "support/system/win32.hpp"
#endif

#include "testing/process_run.hpp"
#include "testing/scripted_sidecar.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

class SidecarBridge : public TempAppData {
protected:
  std::filesystem::path bin() const { return tmp() / "bin"; }
  std::filesystem::path install(const SidecarSteps &steps) const {
    return install_launcher_with_scripted_sidecar(bin(), &steps);
  }
  std::filesystem::path log_path() const { return data_dir() / "logs" / "launcher.log"; }
  EnvChanges env() const { return {{"APPDATA", appdata().string()}}; }

  // Reads the file afresh on each call, so the result is a snapshot. Call it once the event that
  // ends the logging has been seen.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(log_path()));
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }

  // Replies to requests have no "event" key; the "" default skips them without throwing. A
  // matching line must have a payload, because operator[] on a const json may not be used with a
  // missing key.
  static std::vector<json> events(const std::vector<json> &lines, const std::string &name) {
    std::vector<json> out;
    for (const auto &l : lines)
      if (l.value("event", "") == name) out.push_back(l["payload"]);
    return out;
  }
};

// contains() has to come first: on a const json, operator[] with an absent key is undefined.
bool is_event(const json &l, const std::string &name) { return l.contains("event") && l["event"] == name; }

TEST_F(SidecarBridge, LogsAndForwardsEveryOutputLine) {
  const std::string login =
      R"({"type":"success","cmd":"login","data":{"profile":{"id":"p1","name":"Steve"},"mclc":{"access_token":"tok-XYZ-secret","name":"Steve"}}})";
  SidecarSteps steps;
  steps.out("{\"type\":\"game_pid\",\"pid\":1234}\n")
      .out("hello\n")
      .out(login + "\n")
      .out("\n   \n\t\r\n")
      .out("ab")
      // The rest of the line only after a command arrives: a separate chunk.
      .read()
      .out("c\n")
      .err("something broke\n")
      .exit(0);
  HeadlessSession s(env(), install(steps));
  ASSERT_TRUE(s.wait_for([](const json &l) { return is_event(l, "sidecar-message") && l["payload"] == "hello"; }));
  EXPECT_EQ(s.request("request_game_status")["value"], "Status request sent");
  auto term = s.wait_for([](const json &l) { return is_event(l, "sidecar-terminated"); });
  ASSERT_TRUE(term);
  EXPECT_EQ((*term)["payload"], json::parse(R"({"code":0,"signal":null})"));
  // The sidecar has gone: writing to it fails with the pipe's error.
  auto after = s.request("login_microsoft");
#ifdef _WIN32
  // Wine closes the ended sidecar's end of the pipe a moment after its end
  // is seen, and takes writes until then (Windows refuses them at once, as
  // Linux does).
  for (int i = 0; i < 100 && after["ok"] == true; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = s.request("login_microsoft");
  }
#endif
  EXPECT_EQ(after["ok"], false);
  EXPECT_EQ(after["error"], "Failed to write to sidecar: Broken pipe (os error 32)");
  auto lines = s.lines();

  // Every stdout line: a ping first, then the message; blank lines give nothing.
  std::vector<json> stdout_events;
  for (const auto &l : lines)
    if (is_event(l, "sidecar-ping") || is_event(l, "sidecar-message")) stdout_events.push_back(l);
  std::vector<json> expected_messages = {json::parse(R"({"type":"game_pid","pid":1234})"), "hello", json::parse(login),
                                         "abc"};
  ASSERT_EQ(stdout_events.size(), 2 * expected_messages.size());
  for (size_t i = 0; i < expected_messages.size(); i++) {
    EXPECT_EQ(stdout_events[2 * i], json::parse(R"({"event":"sidecar-ping","payload":"ping"})"));
    EXPECT_EQ(stdout_events[2 * i + 1]["payload"], expected_messages[i]) << i;
  }
  // The page gets the token unchanged.
  EXPECT_EQ(stdout_events[5]["payload"]["data"]["mclc"]["access_token"], "tok-XYZ-secret");
  EXPECT_EQ(events(lines, "sidecar-error"), std::vector<json>{"something broke"});

  EXPECT_EQ(read_text(data_dir() / "game_pid.lock"), "1234");

  const std::string redacted_login =
      R"({"cmd":"login","data":{"mclc":{"access_token":"[redacted]","name":"Steve"},"profile":{"id":"p1","name":"Steve"}},"type":"success"})";
  std::vector<std::string> log = log_lines();
  std::vector<std::string> expected_log = {
      R"([STDOUT] {"pid":1234,"type":"game_pid"})",
      "[RUST] Sidecar reported PID: 1234",
      R"([RUST] Emitting JSON to 'main': {"pid":1234,"type":"game_pid"}...)",
      R"([STDOUT] "hello")",
      R"([RUST] Emitting String to 'main': "hello"...)",
      "[STDOUT] " + redacted_login,
      "[RUST] Emitting JSON to 'main': " + redacted_login.substr(0, 50) + "...",
      R"([STDOUT] "abc")",
      R"([RUST] Emitting String to 'main': "abc"...)",
  };
  std::vector<std::string> stdout_log;
  for (const auto &l : log)
    if (l.rfind("[STDOUT] ", 0) == 0 || l.rfind("[RUST] Emitting", 0) == 0 || l.rfind("[RUST] Sidecar", 0) == 0)
      stdout_log.push_back(l);
  EXPECT_EQ(stdout_log, expected_log);
  EXPECT_NE(std::find(log.begin(), log.end(), "[STDERR] something broke"), log.end());
  EXPECT_EQ(log.back(), "[TERM] Exit Code: Some(0)");
  EXPECT_EQ(read_text(log_path()).find("tok-XYZ-secret"), std::string::npos);
  EXPECT_EQ(s.finish(), 0);
}

// A sidecar error in Japanese, longer than the log's 50-character excerpt and
// cut between two chunks inside a character: the page gets every character,
// the log the whole line.
TEST_F(SidecarBridge, JapaneseErrorTextArrivesWhole) {
  const std::string text = "サインインが5分以内に完了しなかったため中止しました。もう一度お試しください。 "
                           "(no redirect within 5 minutes)";
  const std::string line = json{{"type", "error"}, {"message", text}}.dump();
  const size_t cut = line.find("完") + 1; // inside the three bytes of 完

  SidecarSteps steps;
  steps.out(line.substr(0, cut)).read().out(line.substr(cut) + "\n").read();
  HeadlessSession s(env(), install(steps));
  EXPECT_EQ(s.request("request_game_status")["value"], "Status request sent");
  auto error = s.wait_for([](const json &l) { return is_event(l, "sidecar-message"); });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["payload"], json::parse(line));
  s.finish();
  auto log = log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "[STDOUT] " + line), log.end());
}

// A forced kill: on Linux a signal, no code; Windows has no signals, and a
// forced end (TerminateProcess, as taskkill /F) leaves exit code 1.
TEST_F(SidecarBridge, SidecarEndedByAForcedKillReportsHowItEnded) {
  SidecarSteps steps;
  steps.kill_self();
  HeadlessSession s(env(), install(steps));
  auto term = s.wait_for([](const json &l) { return is_event(l, "sidecar-terminated"); });
  ASSERT_TRUE(term);
#ifdef _WIN32
  EXPECT_EQ((*term)["payload"], json::parse(R"({"code":1,"signal":null})"));
  EXPECT_EQ(log_lines().back(), "[TERM] Exit Code: Some(1)");
#else
  EXPECT_EQ((*term)["payload"], json::parse(R"({"code":null,"signal":9})"));
  EXPECT_EQ(log_lines().back(), "[TERM] Exit Code: None");
#endif
}

TEST_F(SidecarBridge, CommandsSentAtOnceArriveAsWholeLines) {
  const std::filesystem::path received = tmp() / "received";
  SidecarSteps steps;
  steps.record(received, "{\"type\":\"got\"}\n");
  HeadlessSession s(env(), install(steps));
  const int kEach = 8;
  for (int i = 0; i < kEach; i++) {
    s.send_raw(json{{"id", 100 + i}, {"cmd", "login_microsoft"}, {"args", json::object()}}.dump());
    s.send_raw(json{{"id", 200 + i}, {"cmd", "request_game_status"}, {"args", json::object()}}.dump());
  }
  auto count_got = [&] {
    int n = 0;
    for (const auto &l : s.lines())
      if (is_event(l, "sidecar-message") && l["payload"] == json::parse(R"({"type":"got"})")) n++;
    return n;
  };
  for (int seen = 0; seen < 2 * kEach; seen++)
    ASSERT_TRUE(s.wait_for([&](const json &) { return count_got() > seen; })) << seen;

  std::istringstream in(read_text(received));
  int logins = 0, statuses = 0;
  for (std::string l; std::getline(in, l);) {
    if (l == R"({"cmd":"login"})")
      logins++;
    else if (l == R"({"cmd":"status"})")
      statuses++;
    else
      ADD_FAILURE() << "mangled line: " << l;
  }
  EXPECT_EQ(logins, kEach);
  EXPECT_EQ(statuses, kEach);
  auto reply = s.request("login_microsoft");
  EXPECT_EQ(reply["value"], json::parse(R"({"success":true,"message":"Sidecar Auth Initiated","player_name":"",
                                             "uuid":"","access_token":""})"));
}

TEST_F(SidecarBridge, MissingSidecarIsReportedAndTheHostKeepsRunning) {
  HeadlessSession s(env(), install_launcher_with_scripted_sidecar(bin(), nullptr));
  auto login = s.request("login_microsoft");
  EXPECT_EQ(login["ok"], false);
  EXPECT_EQ(login["error"], "Sidecar not running");
  EXPECT_EQ(s.request("request_game_status")["error"], "Sidecar not running");
  EXPECT_EQ(s.request("cancel_login")["error"], "Sidecar not running");
  EXPECT_EQ(s.request("get_launcher_log_tail", {{"limitBytes", 0}})["ok"], true);
#ifdef _WIN32
  // The system's own text (Wine has its own), and the C runtime's text mode on standard error.
  EXPECT_EQ(s.stderr_text(),
            "Failed to start sidecar: Failed to spawn sidecar: " + win32::error_text(ERROR_FILE_NOT_FOUND) + "\r\n");
#else
  EXPECT_EQ(s.stderr_text(),
            "Failed to start sidecar: Failed to spawn sidecar: No such file or directory (os error 2)\n");
#endif
  EXPECT_EQ(s.finish(), 0);
}

} // namespace
} // namespace molvarin::testing
