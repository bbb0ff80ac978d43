// Work that must be done but need not delay an answer (deleting an instance a
// full install replaced): run in order on one thread of its own, started on
// the first job. Every job posted is run before finish() returns, so a short
// command-line run still leaves nothing behind.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace molvarin {

class BackgroundQueue {
public:
  BackgroundQueue() = default;
  ~BackgroundQueue() { finish(); }
  BackgroundQueue(const BackgroundQueue &) = delete;
  BackgroundQueue &operator=(const BackgroundQueue &) = delete;

  // Jobs must not throw. After finish() a job runs at once on the caller's thread.
  void post(std::function<void()> job);
  // Runs what is queued, then ends the thread.
  void finish();

private:
  void run();
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool finished_ = false;
  std::thread thread_;
};

} // namespace molvarin
