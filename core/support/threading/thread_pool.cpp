#include "thread_pool.hpp"

#include <exception>
#include <utility>

namespace molvarin {

ThreadPool::ThreadPool(size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {
  // Workers are joined, not detached: one still ending while the process exits
  // would touch what exit has already torn down.
  start_ = [this](Task body) { threads_.emplace_back(std::move(body)); };
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::set_thread_starter(ThreadStarter starter) {
  std::lock_guard<std::mutex> lock(mu_);
  start_ = std::move(starter);
}

size_t ThreadPool::thread_count() {
  std::lock_guard<std::mutex> lock(mu_);
  return started_;
}

size_t ThreadPool::idle_count() {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_;
}

Status ThreadPool::post(Task task) {
  std::lock_guard<std::mutex> lock(mu_);
  // While shutting down, a worker that is still there takes the task (a task
  // that posts a task included); no new worker is started.
  if (stopping_ && live_ == 0) return err("the worker pool has shut down");
  tasks_.push_back(std::move(task));
  if (tasks_.size() <= idle_ || stopping_ || started_ >= max_threads_) {
    wake_.notify_one();
    return {};
  }
  try {
    start_([this] { work(); });
    started_++;
    live_++;
  } catch (const std::exception &e) {
    // With a worker left the task waits for it; with none it cannot run.
    if (live_ == 0) {
      tasks_.pop_back();
      return err(e.what());
    }
  }
  return {};
}

void ThreadPool::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    idle_++;
    wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    idle_--;
    if (tasks_.empty()) break; // stopping, nothing left
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The worker serves the next task all the same.
    }
    task = nullptr; // what it holds goes before the next wait
    lock.lock();
  }
  live_--;
  wake_.notify_all();
}

void ThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    threads.swap(threads_);
  }
  for (auto &t : threads)
    if (t.joinable()) t.join();
}

void SerialQueue::post(Task task) {
  bool start = false, here = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // While finish() waits, a task still joins the queue (in order); once the
    // queue has drained after finish(), it runs here.
    if (finished_ && !scheduled_) {
      here = true;
    } else {
      tasks_.push_back(std::move(task));
      start = !scheduled_;
      scheduled_ = true;
    }
  }
  if (here) {
    task();
    return;
  }
  if (start) schedule();
}

void SerialQueue::schedule() {
  if (pool_.post([this] { run_next(); }).ok()) return;
  // No worker: what is queued runs here, in order.
  while (run_one()) {}
}

bool SerialQueue::run_one() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tasks_.empty()) {
      scheduled_ = false;
      changed_.notify_all();
      return false;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

void SerialQueue::run_next() {
  if (!run_one()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tasks_.empty()) {
      scheduled_ = false;
      changed_.notify_all();
      return;
    }
  }
  // One task a turn: the queue never keeps a worker while other tasks wait.
  schedule();
}

void SerialQueue::finish() {
  std::unique_lock<std::mutex> lock(mu_);
  finished_ = true;
  changed_.wait(lock, [&] { return !scheduled_; });
}

TaskGroup::~TaskGroup() { wait(); }

Status TaskGroup::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_++;
  }
  Status s = pool_.post([this, task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {}
    task = nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    if (--pending_ == 0) changed_.notify_all();
  });
  if (!s.ok()) {
    std::lock_guard<std::mutex> lock(mu_);
    if (--pending_ == 0) changed_.notify_all();
  }
  return s;
}

void TaskGroup::wait() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return pending_ == 0; });
}

} // namespace molvarin
