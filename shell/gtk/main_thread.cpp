#include "main_thread.hpp"

#include <glib.h>

#include <algorithm>

namespace molvarin::gtk {

MainThread::MainThread() : owner_(g_main_context_default()) {}

MainThread::~MainThread() { shutdown(); }

bool MainThread::on_main_thread() const {
  return g_main_context_is_owner(static_cast<GMainContext *>(owner_)) != FALSE;
}

bool MainThread::post(std::function<void()> fn) {
  // Even on the main thread the work waits its turn: run inline, it would
  // overtake work queued before it.
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) return false;
  queue_.push_back(std::move(fn));
  if (source_) return true;
  // One source drains the whole queue in order. Always a source, never
  // g_main_context_invoke: that would run GTK work on this worker whenever the
  // main thread is between iterations.
  GSource *source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer self) -> gboolean {
        static_cast<MainThread *>(self)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  source_ = g_source_attach(source, static_cast<GMainContext *>(owner_));
  g_source_unref(source);
  return true;
}

void MainThread::drain() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopped_ || queue_.empty()) {
        source_ = 0;
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

void MainThread::track(const std::shared_ptr<Waiter> &w) {
  std::lock_guard<std::mutex> lock(mu_);
  waiters_.push_back(w);
}

void MainThread::untrack(const std::shared_ptr<Waiter> &w) {
  std::lock_guard<std::mutex> lock(mu_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

bool MainThread::stopped() {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

void MainThread::shutdown() {
  std::vector<std::shared_ptr<Waiter>> waiting;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    dropped.swap(queue_);
    waiting = waiters_;
    // The source points at us: it goes before we do.
    if (source_)
      if (GSource *s = g_main_context_find_source_by_id(static_cast<GMainContext *>(owner_), source_))
        g_source_destroy(s);
    source_ = 0;
  }
  for (auto &w : waiting)
    w->give_fallback();
}

} // namespace molvarin::gtk
