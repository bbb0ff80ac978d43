/*
 * Passes progress on to a sink but drops reports that repeat the last one passed or follow it too
 * closely.
 */
#include "install_progress.hpp"

namespace molvarin::install {

ProgressThrottle::ProgressThrottle(ProgressSink sink, std::chrono::milliseconds gap, Clock clock)
    : sink_(std::move(sink)), gap_(gap), clock_(std::move(clock)) {}

void ProgressThrottle::report(const std::string &stage, uint64_t done, uint64_t total) {
  if (!sink_) return;
  {
    std::lock_guard lock(mu_);
    auto now = clock_();
    bool new_stage = stage != stage_;
    bool finished = total != 0 && done == total;
    if (!new_stage && done == done_ && total == total_) return;
    if (!new_stage && !finished && now - last_ < gap_) return;
    stage_ = stage;
    done_ = done;
    total_ = total;
    last_ = now;
  }
  // Called after the lock is released, so a slow sink does not hold up other reporting threads.
  sink_(stage, done, total);
}

} // namespace molvarin::install
