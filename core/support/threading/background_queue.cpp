#include "background_queue.hpp"

namespace molvarin {

void BackgroundQueue::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!finished_) {
      jobs_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      wake_.notify_one();
      return;
    }
  }
  job();
}

void BackgroundQueue::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return finished_ || !jobs_.empty(); });
    if (jobs_.empty()) return; // finishing, nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void BackgroundQueue::finish() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_) return;
    finished_ = true;
    t = std::move(thread_);
    wake_.notify_one();
  }
  if (t.joinable()) t.join();
}

} // namespace molvarin
