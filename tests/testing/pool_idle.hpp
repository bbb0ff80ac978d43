// Waits (up to 30 s) until every worker of a pool waits for a task again: a
// task's answer comes before its worker is free.
#pragma once

#include <chrono>
#include <thread>

#include "support/threading/thread_pool.hpp"

namespace molvarin::testing {

inline void wait_until_workers_idle(ThreadPool &pool) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.idle_count() < pool.thread_count() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
}

} // namespace molvarin::testing
