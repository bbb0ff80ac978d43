// The sign-in service on a shared pool: each sign-in is a task whose worker
// serves the next one, and every sign-in is answered once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ms_signin/service.hpp"
#include "testing/pool_idle.hpp"

namespace molvarin::signin {
namespace {

TEST(SigninServicePool, SignInsOneAfterAnotherReuseTheWorker) {
  ThreadPool pool;
  std::mutex mu;
  std::condition_variable answered;
  std::vector<json> messages;
  SigninService service(
      [&](const json &m) {
        std::lock_guard lock(mu);
        messages.push_back(m);
        answered.notify_all();
      },
      []() -> Result<SigninConfig> { return err("no data folder here"); }, {}, &pool);
  for (size_t i = 1; i <= 20; i++) {
    service.login();
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30), [&] { return messages.size() == i; }));
    }
    service.wait_idle();
    // Its answer comes before the worker is free: the next task is that worker's once it waits again.
    molvarin::testing::wait_until_workers_idle(pool);
  }
  for (const auto &m : messages)
    EXPECT_EQ(m.value("type", ""), "error") << m;
  EXPECT_EQ(pool.thread_count(), 1u);
}

} // namespace
} // namespace molvarin::signin
