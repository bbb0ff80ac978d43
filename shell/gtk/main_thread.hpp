// Hands work from any thread to the GTK main loop. Workers may wait for an
// answer; the main thread never waits on a worker, and at shutdown every
// waiter gets its fallback answer so no worker hangs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace molvarin::gtk {

class MainThread {
public:
  MainThread();
  ~MainThread();
  MainThread(const MainThread &) = delete;
  MainThread &operator=(const MainThread &) = delete;

  bool on_main_thread() const;
  // Queues fn for the main loop, behind what is already queued, whichever
  // thread asks; after shutdown it is dropped and post answers false.
  bool post(std::function<void()> fn);

  // Starts work on the main loop and blocks the calling worker until the work
  // calls done(value); fallback after shutdown. On the main thread itself the
  // work must answer before returning (no nested loop).
  template <class T> T call(std::function<void(std::function<void(T)>)> start, T fallback);

  // Answers every waiter with its fallback and drops queued work.
  void shutdown();

private:
  // One answer slot; whichever comes first, the work's answer or the
  // fallback, wins. It holds no callback, so shutdown and the waiter share
  // nothing that either clears.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void give_fallback() = 0;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  template <class T> struct Slot : Waiter {
    explicit Slot(T fb) : fallback(std::move(fb)) {}
    void give(T v) {
      std::lock_guard<std::mutex> lock(mu);
      if (done) return;
      value.emplace(std::move(v));
      done = true;
      cv.notify_all();
    }
    void give_fallback() override { give(fallback); }
    T fallback;
    std::optional<T> value;
  };
  void drain();
  void track(const std::shared_ptr<Waiter> &w);
  void untrack(const std::shared_ptr<Waiter> &w);
  bool stopped();

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  unsigned source_ = 0; // the idle source that drains the queue, while one is attached
  bool stopped_ = false;
  void *owner_ = nullptr; // the GMainContext of the GTK thread
};

template <class T> T MainThread::call(std::function<void(std::function<void(T)>)> start, T fallback) {
  auto slot = std::make_shared<Slot<T>>(fallback);
  auto finish = [slot](T value) { slot->give(std::move(value)); };
  if (on_main_thread()) {
    start(finish);
    std::lock_guard<std::mutex> lock(slot->mu);
    return slot->value ? std::move(*slot->value) : fallback;
  }
  track(slot);
  post([start, finish] { start(finish); });
  if (stopped()) slot->give_fallback();
  T answer = [&] {
    std::unique_lock<std::mutex> lock(slot->mu);
    slot->cv.wait(lock, [&] { return slot->done; });
    return std::move(*slot->value);
  }();
  untrack(slot);
  return answer;
}

} // namespace molvarin::gtk
