// The sidecar reader in process: reaping the child and surviving failures,
// with the scripted sidecar program as the sidecar.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/host.hpp"
#include "sidecar_link/sidecar.hpp"
#include "support/process/process.hpp"
#include "testing/scripted_sidecar.hpp"
#include "testing/temp_env.hpp"
#include "testing/thread_count.hpp"

namespace molvarin::sidecar_link {
namespace {

namespace fsys = std::filesystem;

class RecordingHost : public Host {
public:
  Status emit(const std::string &event, const json &payload) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.emplace_back(event, payload);
    cv_.notify_all();
    return {};
  }
  Status open_window(const WindowRequest &) override { return {}; }
  Status close_window(const std::string &) override { return {}; }
  bool is_window_open(const std::string &) override { return false; }
  std::optional<std::string> pick_folder() override { return std::nullopt; }
  void exit_app(int) override {}

  // Payloads of one event, once `until` has arrived (or after 20 s).
  std::vector<json> wait_then_get(const std::string &name, const std::string &until) {
    // The predicate searches the events already stored, so one that came before the call is not
    // missed and a second call returns at once. A timeout is not reported: the caller gets what
    // has arrived and must check its size.
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto &[e, p] : events_)
        if (e == until) return true;
      return false;
    });
    std::vector<json> out;
    for (const auto &[e, p] : events_)
      if (e == name) out.push_back(p);
    return out;
  }

  // Payloads of one event received so far.
  std::vector<json> received(const std::string &name) {
    // Does not wait, so after shutdown() it proves that the events were delivered before shutdown
    // returned.
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<json> out;
    for (const auto &[e, p] : events_)
      if (e == name) out.push_back(p);
    return out;
  }

private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

class SidecarReader : public testing::TempAppData {
protected:
  fsys::path script(const testing::SidecarSteps &steps) { return testing::install_scripted_sidecar(tmp(), steps); }
  // Whether the system still lists the process (on Linux a zombie too).
  static bool listed(int pid) {
    for (const auto &p : platform::process_snapshot())
      if (p.pid == static_cast<uint32_t>(pid)) return true;
    return false;
  }
  RecordingHost host;
  SidecarManager manager;
};

// The sidecar ends while a process it started still holds its output open:
// the end is reported and the sidecar reaped at once, not when the pipe closes.
TEST_F(SidecarReader, ReapsTheSidecarWhileItsChildKeepsTheOutputOpen) {
  auto exe = script(testing::SidecarSteps().pid().hold_output(30).exit(3));
  ASSERT_TRUE(start_sidecar_at(manager, emit_to(host), exe, {}).ok());
  auto ended = host.wait_then_get("sidecar-terminated", "sidecar-terminated");
  auto messages = host.wait_then_get("sidecar-message", "sidecar-terminated");
  ASSERT_EQ(messages.size(), 2u);
  auto sidecar_pid = messages[0].get<int>(), grandchild = messages[1].get<int>();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], json::parse(R"({"code":3,"signal":null})"));
  EXPECT_TRUE(listed(grandchild)) << "reported only after the pipe closed";
  EXPECT_FALSE(listed(sidecar_pid)) << "left as a zombie";
  platform::kill_process_forced(static_cast<uint32_t>(grandchild));
}

// The process id the game's parent is compared with: the sidecar's own.
TEST_F(SidecarReader, KnowsTheSidecarsProcessId) {
  EXPECT_EQ(manager.pid(), std::nullopt);
  auto exe = script(testing::SidecarSteps().pid().read_all());
  ASSERT_TRUE(start_sidecar_at(manager, emit_to(host), exe, {}).ok());
  auto messages = host.wait_then_get("sidecar-message", "sidecar-message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(manager.pid(), std::optional<uint32_t>(messages[0].get<uint32_t>()));
  manager.shutdown();
  EXPECT_EQ(manager.pid(), std::nullopt);
}

TEST_F(SidecarReader, AFailingLineIsReportedAndReadingGoesOn) {
  auto exe = script(testing::SidecarSteps().out("{\"type\":\"game_pid\",\"pid\":7}\n").out("after\n"));
  ReaderHooks hooks{[](uint32_t) { throw std::runtime_error("lock file unwritable"); }, {}};
  ASSERT_TRUE(start_sidecar_at(manager, emit_to(host), exe, hooks).ok());
  auto errors = host.wait_then_get("sidecar-error", "sidecar-terminated");
  EXPECT_EQ(errors, std::vector<json>{"Sidecar reader error: lock file unwritable"});
  auto messages = host.wait_then_get("sidecar-message", "sidecar-terminated");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "after");
}

using molvarin::testing::thread_count;

// Shutdown closes the sidecar's input; a sidecar that then ends has its
// last words and its end delivered before shutdown returns.
TEST_F(SidecarReader, ShutdownClosesTheInputAndReadsTheEnd) {
  auto exe = script(testing::SidecarSteps().read_all().out("bye\n").exit(5));
  ASSERT_TRUE(start_sidecar_at(manager, emit_to(host), exe, {}).ok());
  ASSERT_TRUE(manager.send(json{{"cmd", "status"}}).ok());
  manager.shutdown();
  EXPECT_EQ(host.received("sidecar-message"), std::vector<json>{"bye"});
  EXPECT_EQ(host.received("sidecar-terminated"), std::vector<json>{json::parse(R"({"code":5,"signal":null})")});
  EXPECT_EQ(manager.send(json{{"cmd", "status"}}).error(), "Sidecar not running");
}

// A sidecar that ignores the end of its input and holds its output open does
// not keep shutdown waiting: the reader is stopped and joined.
TEST_F(SidecarReader, ShutdownJoinsTheReaderOfASidecarThatStaysUp) {
  size_t before = thread_count();
  auto exe = script(testing::SidecarSteps().pid().sleep(60));
  ASSERT_TRUE(start_sidecar_at(manager, emit_to(host), exe, {}).ok());
  auto messages = host.wait_then_get("sidecar-message", "sidecar-message");
  ASSERT_EQ(messages.size(), 1u);
  auto sidecar_pid = messages[0].get<int>();
  EXPECT_EQ(thread_count(), before + 1);
  manager.shutdown();
  EXPECT_EQ(thread_count(), before) << "the reader thread outlived shutdown";
  EXPECT_TRUE(listed(sidecar_pid)) << "shutdown only stops reading";
  platform::kill_process_forced(static_cast<uint32_t>(sidecar_pid));
#ifndef _WIN32
  ::waitpid(sidecar_pid, nullptr, 0); // ours to reap: the reader no longer is
#endif
}

TEST_F(SidecarReader, AnAbnormalGameEndIsHandedOnAfterTheMessage) {
  auto exe = script(testing::SidecarSteps()
                        .out("{\"type\":\"game_exited\",\"code\":0}\n")
                        .out("{\"type\":\"game_exited\",\"code\":null,\"signal\":11}\n"));
  std::vector<std::pair<std::optional<int>, std::optional<int>>> seen;
  ReaderHooks hooks;
  hooks.on_game_exited = [&](std::optional<int> code, std::optional<int> signal) -> std::optional<ordered_json> {
    seen.emplace_back(code, signal);
    if (code == 0) return std::nullopt;
    return ordered_json{{"code", nullptr}, {"signal", *signal}};
  };
  ASSERT_TRUE(start_sidecar_at(manager, emit_to(host), exe, hooks).ok());
  auto crashes = host.wait_then_get("game-crashed", "sidecar-terminated");
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0], json::parse(R"({"code":null,"signal":11})"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 0);
  EXPECT_EQ(seen[1].second, 11);
  EXPECT_EQ(host.wait_then_get("sidecar-message", "sidecar-terminated").size(), 2u);
}

} // namespace
} // namespace molvarin::sidecar_link
