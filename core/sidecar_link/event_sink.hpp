// The reader's way to the main window: a host that can be cut off when the
// run ends, so a reader still running never reaches a destroyed host.
#pragma once

#include <mutex>
#include <string>

#include "support/host.hpp"

namespace molvarin::sidecar_link {

class EventSink {
public:
  // Sends to the window "main"; fails once detached or when the host fails.
  Status emit(const std::string &event, const json &payload);
  void bind(Host &host);
  void detach();

private:
  std::mutex mu_;
  Host *host_ = nullptr;
};

} // namespace molvarin::sidecar_link
