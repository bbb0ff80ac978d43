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
  // Runs fn on the main loop (at once when already there); after shutdown it
  // is dropped and post answers false.
  bool post(std::function<void()> fn);

  // Starts work on the main loop and blocks the calling worker until the work
  // calls done(value); fallback after shutdown. On the main thread itself the
  // work must answer before returning (no nested loop).
  template <class T> T call(std::function<void(std::function<void(T)>)> start, T fallback);

  // Answers every waiter with its fallback and drops queued work.
  void shutdown();

private:
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::function<void()> give_fallback;
  };
  void drain();
  void track(const std::shared_ptr<Waiter> &w);
  void untrack(const std::shared_ptr<Waiter> &w);

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  bool scheduled_ = false;
  bool stopped_ = false;
  void *owner_ = nullptr; // the GMainContext of the GTK thread
};

template <class T> T MainThread::call(std::function<void(std::function<void(T)>)> start, T fallback) {
  auto w = std::make_shared<Waiter>();
  auto slot = std::make_shared<std::optional<T>>();
  auto finish = [w, slot](T value) {
    std::lock_guard<std::mutex> lock(w->mu);
    if (w->done) return;
    slot->emplace(std::move(value));
    w->done = true;
    w->cv.notify_all();
  };
  w->give_fallback = [finish, fallback] { finish(fallback); };
  if (on_main_thread()) {
    start(finish);
    if (!slot->has_value()) return fallback;
    return std::move(**slot);
  }
  track(w);
  post([start, finish] { start(finish); });
  {
    std::unique_lock<std::mutex> lock(w->mu);
    bool stopped;
    {
      std::lock_guard<std::mutex> l(mu_);
      stopped = stopped_;
    }
    if (stopped && !w->done) {
      slot->emplace(fallback);
      w->done = true;
    }
    w->cv.wait(lock, [&] { return w->done; });
  }
  untrack(w);
  w->give_fallback = nullptr; // breaks the waiter's reference to itself
  return std::move(**slot);
}

} // namespace molvarin::gtk
