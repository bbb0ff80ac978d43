// The pool, the serial queue on it and the task group: order, reuse of
// workers, and nothing lost or left running at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/threading/thread_pool.hpp"
#include "testing/pool_idle.hpp"

namespace molvarin {
namespace {

TEST(SerialQueue, RunsJobsInOrderOffTheCallersThreadAndAllOfThemBeforeFinishReturns) {
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> hold;
  ThreadPool pool;
  SerialQueue q(pool);
  q.post([gate = hold.get_future().share()] { gate.wait(); });
  for (int i = 0; i < 5; i++)
    q.post([&, i] {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  {
    // Held back by the first job: posting did not run anything.
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_TRUE(order.empty());
  }
  hold.set_value();
  q.finish();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (auto id : threads)
    EXPECT_NE(id, std::this_thread::get_id());

  // After the end a job still runs, at once and on the caller's thread.
  std::thread::id ran_on;
  q.post([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  q.finish();
}

TEST(SerialQueue, DestroyingTheQueueRunsWhatIsLeft) {
  int ran = 0;
  {
    ThreadPool pool;
    SerialQueue q(pool);
    for (int i = 0; i < 3; i++)
      q.post([&] { ran++; });
  }
  EXPECT_EQ(ran, 3);
}

// Tasks of one queue never overlap, however many workers the pool has, and a
// task that posts to its own queue runs after everything queued before it.
TEST(SerialQueue, TasksNeverOverlapAndATaskThatPostsRunsLast) {
  ThreadPool pool(8);
  SerialQueue q(pool);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order; // touched by the queue's tasks only
  std::promise<void> hold;
  q.post([gate = hold.get_future().share()] { gate.wait(); });
  for (int i = 0; i < 50; i++)
    q.post([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      if (i == 0) q.post([&] { order.push_back(100); });
      inside.fetch_sub(1);
    });
  hold.set_value();
  q.finish();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i < 50; i++)
    EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.back(), 100);
}

// With the pool gone, a queue runs its tasks on the caller's thread, in order.
TEST(SerialQueue, APoolThatHasShutDownRunsTheTasksOnTheCaller) {
  ThreadPool pool;
  pool.shutdown();
  SerialQueue q(pool);
  std::vector<int> order;
  q.post([&] { order.push_back(1); });
  q.post([&] { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The status poll posts a task a second: a finished worker takes the next
// task instead of a new thread being started for it.
TEST(ThreadPool, FinishedWorkersTakeTheNextTask) {
  ThreadPool pool;
  for (int i = 0; i < 20; i++) {
    std::promise<void> done;
    ASSERT_TRUE(pool.post([&] { done.set_value(); }).ok());
    done.get_future().wait();
    // Its answer comes before the worker is free: the next task is that worker's once it waits again.
    molvarin::testing::wait_until_workers_idle(pool);
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

// Tasks that block are each given a worker of their own, up to the limit.
TEST(ThreadPool, BlockingTasksDoNotHoldUpOthers) {
  ThreadPool pool(4);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(pool.post([&, gate] {
                      started++;
                      gate.wait();
                    })
                    .ok());
  std::promise<void> quick;
  ASSERT_TRUE(pool.post([&] { quick.set_value(); }).ok());
  EXPECT_EQ(quick.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release.set_value();
  pool.shutdown();
  EXPECT_EQ(started, 3);
  EXPECT_EQ(pool.thread_count(), 4u);
}

// Shutdown runs what is queued (and what those tasks post), joins the
// workers, and refuses what comes after.
TEST(ThreadPool, ShutdownRunsEveryQueuedTaskAndJoins) {
  ThreadPool pool(1);
  std::atomic<int> ran{0};
  std::promise<void> release;
  auto gate = release.get_future().share();
  ASSERT_TRUE(pool.post([gate] { gate.wait(); }).ok());
  for (int i = 0; i < 5; i++)
    ASSERT_TRUE(pool.post([&] {
                      ran++;
                      (void)pool.post([&] { ran++; });
                    })
                    .ok());
  std::thread closer([&] { pool.shutdown(); });
  release.set_value();
  closer.join();
  EXPECT_EQ(ran, 10);
  auto late = pool.post([&] { ran++; });
  EXPECT_FALSE(late.ok());
  EXPECT_EQ(ran, 10);
}

TEST(ThreadPool, AThrowingTaskLeavesTheWorkerServing) {
  ThreadPool pool(1);
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("boom"); }).ok());
  std::promise<void> next;
  ASSERT_TRUE(pool.post([&] { next.set_value(); }).ok());
  EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(ThreadPool, AWorkerThatCannotStartFailsThePost) {
  ThreadPool pool;
  pool.set_thread_starter(
      [](Task) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
  bool ran = false;
  auto s = pool.post([&] { ran = true; });
  EXPECT_FALSE(s.ok());
  pool.shutdown();
  EXPECT_FALSE(ran);
}

TEST(TaskGroup, WaitReturnsOnceEveryTaskOfTheGroupHasRun) {
  ThreadPool pool;
  std::promise<void> release;
  auto gate = release.get_future().share();
  // Another owner's task, still running: the group does not wait for it.
  ASSERT_TRUE(pool.post([gate] { gate.wait(); }).ok());
  std::atomic<int> ran{0};
  {
    TaskGroup group(pool);
    for (int i = 0; i < 10; i++)
      ASSERT_TRUE(group.post([&] { ran++; }).ok());
    group.wait();
    EXPECT_EQ(ran, 10);
  }
  release.set_value();
}

} // namespace
} // namespace molvarin
