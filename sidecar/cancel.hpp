// A stop while a launch is prepared: every step that sees it ends the same way.
#pragma once

#include <atomic>

#include "support/result.hpp"

namespace molvarin::sidecar_program {

inline constexpr const char *kLaunchCancelled = "The launch was cancelled";

// The cancelled error once the flag is set; a null flag is never set.
inline Status check_not_cancelled(const std::atomic<bool> *cancelled) {
  if (cancelled && cancelled->load()) return err(kLaunchCancelled);
  return {};
}

} // namespace molvarin::sidecar_program
