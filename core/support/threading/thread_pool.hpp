// Threads for work that must not run on the caller's: one pool of workers
// that take tasks in the order they were posted, a serial queue that runs its
// tasks one after another on that pool, and a group that waits for its own
// tasks. A worker that has finished a task takes the next one, so the number
// of threads is that of the tasks that ran at the same time, never that of the
// tasks run so far.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/result.hpp"

namespace molvarin {

using Task = std::function<void()>;

class ThreadPool {
public:
  // A task that blocks for minutes (a download, a dialog, a game being
  // watched) holds its worker; the next task gets a new one, up to max_threads,
  // after which tasks wait for a free worker.
  explicit ThreadPool(size_t max_threads = 64);
  // Shuts down.
  ~ThreadPool();
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  // Queues a task (tasks must not throw; what one throws is dropped). Fails
  // when the pool has shut down, or when no worker runs and none can be
  // started (the reason as the system gave it).
  Status post(Task task);
  // Runs every queued task, and those they post, then joins every worker.
  // Later posts fail. Never from a task of this pool.
  void shutdown();

  // How a worker is started: body must run on a thread of its own. The
  // default starts a std::thread the pool joins; replaceable so that a failing
  // start can be shown.
  using ThreadStarter = std::function<void(Task body)>;
  void set_thread_starter(ThreadStarter starter);
  // The workers started so far, and those of them waiting for a task.
  size_t thread_count();
  size_t idle_count();

private:
  void work();
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  size_t max_threads_;
  size_t started_ = 0; // workers started
  size_t live_ = 0;    // workers that have not yet decided to end
  size_t idle_ = 0;    // workers waiting for a task
  bool stopping_ = false;
  ThreadStarter start_;
  std::vector<std::thread> threads_;
};

// What a client of the pool holds: the pool, and a lock and a signal for its
// own state. Never copied or moved: its tasks hold its address.
class PoolClient {
public:
  explicit PoolClient(ThreadPool &pool) : pool_(pool) {}
  PoolClient(const PoolClient &) = delete;
  PoolClient &operator=(const PoolClient &) = delete;

protected:
  ThreadPool &pool_;
  std::mutex mu_;
  std::condition_variable changed_;
};

// A sequenced task runner: tasks run one at a time, in the order posted, on
// the pool's workers. Every task posted before finish() returns (by its tasks
// too) has run when it returns; after that (or when the pool refuses) a task
// runs at once on the caller's thread, so nothing posted is ever lost.
class SerialQueue : PoolClient {
public:
  using PoolClient::PoolClient;
  ~SerialQueue() { finish(); }

  void post(Task task);
  void finish();

private:
  void schedule();
  void run_next();
  bool run_one(); // false (and no longer scheduled) when nothing is queued
  std::deque<Task> tasks_;
  bool scheduled_ = false; // a run_next is queued on the pool or running
  bool finished_ = false;
};

// The tasks one owner posted to a shared pool, so that the owner can wait for
// them before it goes (its tasks use it).
class TaskGroup : PoolClient {
public:
  using PoolClient::PoolClient;
  // Waits.
  ~TaskGroup();
  // Blocks until every task posted through the group has run.
  void wait();
  // Fails as ThreadPool::post does; the task is then not counted.
  Status post(Task task);

private:
  size_t pending_ = 0;
};

} // namespace molvarin
