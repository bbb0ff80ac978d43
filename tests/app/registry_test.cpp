#include "app/registry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "commands_fixture.hpp"
#include "testing/pool_idle.hpp"

namespace molvarin::app {
namespace {

using RegistryTest = CommandsTest;

TEST_F(RegistryTest, RejectionTextsNameKeyCommandAndReason) {
  struct Case {
    json args;
    std::string error;
  };
  const std::string prefix = "invalid args `limitBytes` for command `get_launcher_log_tail`: ";
  // The first three cases lack the key, since limit_bytes and LimitBytes do not count as
  // limitBytes. The others have it with a null, a string or a negative number, and each gets its
  // own description of the value found.
  for (const auto &c : std::vector<Case>{
           {json::object(), prefix + "command get_launcher_log_tail missing required key limitBytes"},
           {json{{"limit_bytes", 10}}, prefix + "command get_launcher_log_tail missing required key limitBytes"},
           {json{{"LimitBytes", 10}}, prefix + "command get_launcher_log_tail missing required key limitBytes"},
           {json{{"limitBytes", nullptr}}, prefix + "invalid type: null, expected u64"},
           {json{{"limitBytes", "10"}}, prefix + "invalid type: string \"10\", expected u64"},
           {json{{"limitBytes", -1}}, prefix + "invalid value: integer `-1`, expected u64"},
       }) {
    auto r = registry.call("get_launcher_log_tail", c.args);
    // An ASSERT, so that the test ends here instead of asking a successful result for its error.
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(registry.call("save_config", json{{"config", 5}}).error(),
            "invalid args `config` for command `save_config`: invalid type: integer `5`, expected a string");
  // Unknown keys are ignored.
  EXPECT_EQ(registry.call("get_launcher_log_tail", json{{"limitBytes", 10}, {"extra", true}}).value(),
            "Log file not found");
}

TEST_F(RegistryTest, OptionalArgumentsTakeNullAsAbsent) {
  registry.add({"probe", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
                  TRY_ASSIGN(auto flag, a.opt_bool("forceFull"));
                  // The condition tests whether the flag was given, not what it says: a given
                  // false would come back as false, not as "absent".
                  return flag ? json(*flag) : json("absent");
                }});
  EXPECT_EQ(registry.call("probe", json::object()).value(), "absent");
  EXPECT_EQ(registry.call("probe", json{{"forceFull", nullptr}}).value(), "absent");
  EXPECT_EQ(registry.call("probe", json{{"forceFull", true}}).value(), true);
  // Only null stands for absent; a value of the wrong type is still an error.
  EXPECT_EQ(registry.call("probe", json{{"forceFull", "yes"}}).error(),
            "invalid args `forceFull` for command `probe`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(RegistryTest, SyncRunsInlineAsyncOnAWorkerAndErrorsPassUnchanged) {
  auto caller = std::this_thread::get_id();
  // The probes write these by reference. They are read without a lock because call returns only
  // once the answer is there, after the probe has set its id.
  std::thread::id sync_thread, async_thread;
  registry.add({"sync_probe", Runs::Sync, [&](const Args &, Context &) -> Result<json> {
                  sync_thread = std::this_thread::get_id();
                  // The colon in the text would show up a registry that splits or prefixes a
                  // command's own errors.
                  return err("plain error: text as is");
                }});
  registry.add({"async_probe", Runs::Async, [&](const Args &, Context &) -> Result<json> {
                  async_thread = std::this_thread::get_id();
                  return json(nullptr);
                }});
  EXPECT_EQ(registry.call("sync_probe", json::object()).error(), "plain error: text as is");
  // The null answer also proves that the probe ran; an async_thread never set would differ from
  // caller as well.
  EXPECT_TRUE(registry.call("async_probe", json::object()).value().is_null());
  EXPECT_EQ(sync_thread, caller);
  EXPECT_NE(async_thread, caller);
}

// What a command throws is its error answer, on the caller's thread as on a worker.
TEST_F(RegistryTest, ThrowingCommandsAnswerWithAnError) {
  for (Runs runs : {Runs::Sync, Runs::Async}) {
    registry.add(
        {"throws_std", runs, [](const Args &, Context &) -> Result<json> { throw std::runtime_error("boom"); }});
    // An int is not a std::exception, so there is no what() to quote and the answer is a fixed
    // text.
    registry.add({"throws_other", runs, [](const Args &, Context &) -> Result<json> { throw 42; }});
    EXPECT_EQ(registry.call("throws_std", json::object()).error(), "internal error: boom");
    EXPECT_EQ(registry.call("throws_other", json::object()).error(), "internal error: unknown exception");
  }
  // Returns only when no command counts as running, so a throw that skipped the count would hang
  // here.
  registry.wait_idle();
}

TEST_F(RegistryTest, AWorkerThatCannotStartAnswersWithAnError) {
  registry.add({"async_probe", Runs::Async, [](const Args &, Context &) -> Result<json> { return json(1); }});
  // Throws the error std::thread gives when the system has no thread to spare. The function it
  // receives is never run, so the probe's 1 cannot be the answer.
  registry.set_thread_starter([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto r = registry.call("async_probe", json::object());
  ASSERT_FALSE(r.ok());
  // rfind from position 0 tests only the beginning; the system's own text follows and differs
  // between platforms.
  EXPECT_EQ(r.error().rfind("Failed to start a worker thread: ", 0), 0u) << r.error();
  registry.wait_idle(); // nothing counted as running
}

// The page asks for the game status every second, and the answer reads the
// whole process table: it is worked out on a worker, never on the caller's
// (the window's) thread, and keeps its shape.
TEST_F(RegistryTest, TheGameStatusIsReadOnAWorker) {
  // The callback fills these on another thread, so the mutex guards both optionals and the
  // condition variable reports the answer.
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::thread::id> answered_on;
  std::optional<Result<Value>> answer;
  ASSERT_TRUE(registry.dispatch("check_game_status_native", json::object(), [&](Result<Value> r) {
    std::lock_guard<std::mutex> lock(m);
    answered_on = std::this_thread::get_id();
    answer.emplace(std::move(r));
    cv.notify_all();
  }));
  {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers an answer that arrives before the wait begins. The time limit turns a
    // missing answer into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); }));
  }
  // The worker may still be leaving the callback, which uses this test's locals; after this it is
  // done with them, and they can be read without the lock.
  registry.wait_idle();
  EXPECT_NE(*answered_on, std::this_thread::get_id());
  ASSERT_TRUE(answer->ok()) << answer->error();
  const Value &v = answer->value();
  ASSERT_EQ(v.size(), 2u) << v.dump();
  // In alphabetical order "pid" would come first, so this also checks that the members keep the
  // order they were given.
  EXPECT_EQ(v.begin().key(), "running");
  EXPECT_TRUE(v["running"].is_boolean());
  // A game may or may not be running on the test machine, so both forms pass: a pid with true,
  // null with false.
  EXPECT_TRUE(v["running"].get<bool>() ? v["pid"].is_number_unsigned() : v["pid"].is_null()) << v.dump();
}

// The page polls the game status every second: each call is a task on the
// pool, and a worker that has answered takes the next one.
TEST_F(RegistryTest, AsyncCallsReuseTheWorkersThatHaveAnswered) {
  registry.add({"async_probe", Runs::Async, [](const Args &, Context &) -> Result<json> { return json(1); }});
  ThreadPool &pool = *registry.context().pool;
  for (int i = 0; i < 30; i++) {
    ASSERT_TRUE(registry.call("async_probe", json::object()).ok());
    registry.wait_idle();
    // Its answer comes before the worker is free: the next task is that worker's once it waits again.
    molvarin::testing::wait_until_workers_idle(pool);
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

// Many calls at once, some of them failing: every one is answered exactly once.
TEST_F(RegistryTest, EveryAsyncCallIsAnsweredExactlyOnce) {
  registry.add({"async_echo", Runs::Async, [](const Args &a, Context &) -> Result<json> {
                  TRY_ASSIGN(uint64_t n, a.req_u64("n"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(n % 5));
                  if (n % 3 == 0) return err("odd one " + std::to_string(n));
                  return json(n);
                }});
  constexpr int kCalls = 100;
  std::mutex m;
  std::vector<int> replies(kCalls, 0);
  std::vector<bool> right(kCalls, false);
  for (int i = 0; i < kCalls; i++)
    ASSERT_TRUE(registry.dispatch("async_echo", json{{"n", i}}, [&, i](Result<Value> r) {
      std::lock_guard<std::mutex> lock(m);
      replies[i]++;
      right[i] = i % 3 == 0 ? (!r.ok() && r.error() == "odd one " + std::to_string(i)) : (r.ok() && *r == i);
    }));
  registry.wait_idle();
  for (int i = 0; i < kCalls; i++) {
    EXPECT_EQ(replies[i], 1) << i;
    EXPECT_TRUE(right[i]) << i;
  }
}

TEST_F(RegistryTest, UnknownNamesAreLeftToTheHost) {
  bool replied = false;
  // For an unknown name dispatch returns false and leaves the callback alone, so the host can
  // still answer. call has nobody to pass it on to and gives an error.
  EXPECT_FALSE(registry.dispatch("no_such_command", json::object(), [&](Result<Value>) { replied = true; }));
  EXPECT_FALSE(replied);
  EXPECT_EQ(registry.call("no_such_command", json::object()).error(), "command no_such_command not found");
}

} // namespace
} // namespace molvarin::app

namespace molvarin::app {
namespace {

TEST_F(RegistryTest, VerifyModpackTakesAnOptionalTextChannel) {
  EXPECT_EQ(registry.call("verify_modpack", json{{"channel", 5}}).error(),
            "invalid args `channel` for command `verify_modpack`: invalid type: integer `5`, expected a string");
  // No install path set: the channel rules answer, whether the channel is given or null.
  auto absent = registry.call("verify_modpack", json{{"channel", nullptr}});
  auto given = registry.call("verify_modpack", json{{"channel", "stable"}});
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), given.error());
}

} // namespace
} // namespace molvarin::app
