// The queue that runs clean-up after answers: order, and nothing lost at the end.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/threading/background_queue.hpp"

namespace molvarin {
namespace {

TEST(BackgroundQueue, RunsJobsInOrderOffTheCallersThreadAndAllOfThemBeforeFinishReturns) {
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> hold;
  BackgroundQueue q;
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

TEST(BackgroundQueue, DestroyingTheQueueRunsWhatIsLeft) {
  int ran = 0;
  {
    BackgroundQueue q;
    for (int i = 0; i < 3; i++)
      q.post([&] { ran++; });
  }
  EXPECT_EQ(ran, 3);
}

} // namespace
} // namespace molvarin
