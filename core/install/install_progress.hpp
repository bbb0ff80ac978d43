// Progress of download_modpack for the pages: stage, done, total. Reports are
// thinned out to about ten a second; a new stage and the end of a counted
// stage always get through.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace molvarin::install {

// stage: "download" (bytes), "unpack" (entries), "java", "loader" (no counts: 0, 0).
using ProgressSink = std::function<void(const std::string &stage, uint64_t done, uint64_t total)>;

class ProgressThrottle {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressThrottle(
      ProgressSink sink, std::chrono::milliseconds gap = std::chrono::milliseconds(100),
      Clock clock = [] { return std::chrono::steady_clock::now(); });
  void report(const std::string &stage, uint64_t done, uint64_t total);

private:
  ProgressSink sink_;
  std::chrono::milliseconds gap_;
  Clock clock_;
  std::mutex mu_;
  std::string stage_;
  uint64_t done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

} // namespace molvarin::install
