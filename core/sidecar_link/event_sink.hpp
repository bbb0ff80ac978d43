// The reader's way to the pages: the host's emit, cut off when the run ends,
// so a reader still running never reaches a destroyed host.
#pragma once

#include <mutex>
#include <string>

#include "support/events.hpp"

namespace molvarin::sidecar_link {

class EventSink {
public:
  // Fails once detached or when the host fails.
  Status emit(const std::string &event, const json &payload);
  void bind(EmitEvent emit);
  void detach();

private:
  std::mutex mu_;
  EmitEvent emit_;
};

} // namespace molvarin::sidecar_link
