#include "sidecar_link/event_sink.hpp"
#include "sidecar_link/sidecar.hpp"

namespace molvarin::sidecar {

SidecarManager::SidecarManager() : sink_(std::make_shared<EventSink>()) {}

SidecarManager::~SidecarManager() { sink_->detach(); }

Status SidecarManager::send(const json &command) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!child_) return err("Sidecar not running");
  // json keeps object members sorted, so the line has them in ascending key order.
  std::string line = to_compact(command) + "\n";
  if (auto s = child_->write_all(line); !s.ok()) return err("Failed to write to sidecar: " + s.error());
  return {};
}

void SidecarManager::attach(std::shared_ptr<platform::PipedChild> child) {
  std::lock_guard<std::mutex> lock(mu_);
  child_ = std::move(child);
}

bool SidecarManager::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return child_ != nullptr;
}

Status send_to_sidecar(SidecarManager *manager, const json &command) {
  if (!manager) return err("Sidecar not running");
  return manager->send(command);
}

Status EventSink::emit(const std::string &event, const json &payload) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!host_) return err("the window host has shut down");
  return host_->emit(event, payload, EventTarget::Main);
}

void EventSink::bind(Host &host) {
  std::lock_guard<std::mutex> lock(mu_);
  host_ = &host;
}

void EventSink::detach() {
  std::lock_guard<std::mutex> lock(mu_);
  host_ = nullptr;
}

} // namespace molvarin::sidecar
