// A private D-Bus session bus (dbus-daemon --session) for tests, so they never
// reach the desktop's own bus.
#pragma once

#include <sys/types.h>

#include <string>

#include "testing/process_run.hpp"

namespace molvarin::testing {

class SessionBus {
public:
  // env: changes for the daemon's environment (and so for the services it
  // starts on demand), e.g. a temporary HOME.
  explicit SessionBus(const EnvChanges &env = {});
  ~SessionBus();
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;
  const std::string &address() const { return address_; }
  // Whether a client of this bus owns `name` now.
  bool has_owner(const std::string &name) const;

private:
  pid_t pid_ = -1;
  std::string address_;
};

} // namespace molvarin::testing
