#include <chrono>
#include <condition_variable>
#include <thread>

#include "sidecar_link/event_sink.hpp"
#include "sidecar_link/sidecar.hpp"
#include "support/errors/page_errors.hpp"
#include "support/process/process.hpp"

namespace molvarin::sidecar_link {

namespace {
// How long shutdown waits for the sidecar to end on its own once its input
// has closed; it normally takes milliseconds.
constexpr auto kEndGrace = std::chrono::seconds(2);
} // namespace

// Shared by a reader thread and shutdown. The thread holds a raw pointer to it, so it must not be
// destroyed before the thread is joined.
struct SidecarManager::Reading {
  std::shared_ptr<platform::PipedChild> child;
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  std::thread thread; // last: starts once the rest exists
};

SidecarManager::SidecarManager() : sink_(std::make_shared<EventSink>()) {}

SidecarManager::~SidecarManager() { shutdown(); }

Status SidecarManager::start_reader(std::shared_ptr<platform::PipedChild> child, std::function<void()> read) {
  std::lock_guard<std::mutex> lock(mu_);
  // Checked under the lock that also covers the push into readers_, so a reader is either refused
  // or seen by shutdown.
  if (shut_) return err("the launcher is closing");
  auto r = std::make_unique<Reading>();
  r->child = std::move(child);
  Reading *raw = r.get();
  try {
    r->thread = std::thread([raw, read = std::move(read)] {
      read();
      std::lock_guard<std::mutex> l(raw->mu);
      raw->ended = true;
      raw->cv.notify_all();
    });
  } catch (const std::exception &e) { return err(e.what()); }
  readers_.push_back(std::move(r));
  return {};
}

void SidecarManager::shutdown() {
  std::shared_ptr<platform::PipedChild> child;
  std::vector<std::unique_ptr<Reading>> readers;
  {
    // The members are moved out so that the waiting happens without the lock. A second call, such
    // as the destructor's, finds nothing left to stop.
    std::lock_guard<std::mutex> lock(mu_);
    shut_ = true;
    child = std::move(child_);
    readers.swap(readers_);
  }
  if (child) child->close_input();
  for (auto &r : readers)
    r->child->close_input();
  // One deadline serves all readers, so several slow ones share the two seconds.
  auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  for (auto &r : readers) {
    {
      std::unique_lock<std::mutex> lock(r->mu);
      r->cv.wait_until(lock, deadline, [&] { return r->ended; });
    }
    r->child->stop_reading();
    r->thread.join();
  }
  sink_->detach();
}

Status SidecarManager::send(const json &command) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!child_) return err(page_errors::kSidecarNotRunning);
  // json keeps object members sorted, so the line has them in ascending key order.
  std::string line = to_compact(command) + "\n";
  if (auto s = child_->write_all(line); !s.ok()) return err(page_errors::kSidecarWriteFailed + s.error());
  return {};
}

void SidecarManager::attach(std::shared_ptr<platform::PipedChild> child) {
  std::lock_guard<std::mutex> lock(mu_);
  if (shut_) return;
  child_ = std::move(child);
}

bool SidecarManager::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return child_ != nullptr;
}

std::optional<uint32_t> SidecarManager::pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!child_) return std::nullopt;
  return child_->pid();
}

Status send_to_sidecar(SidecarManager *manager, const json &command) {
  if (!manager) return err(page_errors::kSidecarNotRunning);
  return manager->send(command);
}

Status EventSink::emit(const std::string &event, const json &payload) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!emit_) return err("the window host has shut down");
  return emit_(event, payload);
}

void EventSink::bind(EmitEvent emit) {
  std::lock_guard<std::mutex> lock(mu_);
  emit_ = std::move(emit);
}

void EventSink::detach() {
  std::lock_guard<std::mutex> lock(mu_);
  emit_ = nullptr;
}

} // namespace molvarin::sidecar_link
