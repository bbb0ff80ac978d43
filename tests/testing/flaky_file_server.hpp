// One file served from a loopback server that misbehaves on request: it can
// cut a reply after a given number of body bytes, honour or ignore ranges,
// and change the file (and its ETag) between requests. It counts the body
// bytes it sent and keeps the Range header of every request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback_server.hpp"

namespace molvarin::testing {

class FlakyFile {
public:
  static constexpr size_t kBlock = 16 * 1024;

  FlakyFile(LoopbackServer &srv, const std::string &path, std::string content, std::string etag = "\"v1\"")
      : content_(std::move(content)), etag_(std::move(etag)) {
    srv.server.Get(path, [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); });
  }

  void set_file(std::string content, std::string etag) {
    std::lock_guard lock(m_);
    content_ = std::move(content);
    etag_ = std::move(etag);
  }
  void honour_ranges(bool on) {
    std::lock_guard lock(m_);
    ranges_ = on;
  }
  // The next replies end after these many body bytes (one entry per reply).
  void drop_after(std::vector<uint64_t> counts) {
    std::lock_guard lock(m_);
    drops_.assign(counts.begin(), counts.end());
  }
  // Every reply sends slowly once it has sent this many body bytes.
  void slow_after(uint64_t bytes) {
    std::lock_guard lock(m_);
    slow_ = bytes;
  }
  // Runs before the reply to request number n (from 0) is made.
  void before_request(std::function<void(size_t n)> f) {
    std::lock_guard lock(m_);
    before_ = std::move(f);
  }
  uint64_t sent() const {
    std::lock_guard lock(m_);
    return sent_;
  }
  std::vector<std::string> ranges_seen() const {
    std::lock_guard lock(m_);
    return seen_;
  }

private:
  void serve(const httplib::Request &req, httplib::Response &res) {
    std::function<void(size_t)> before;
    size_t n = 0;
    {
      std::lock_guard lock(m_);
      before = before_;
      n = seen_.size();
    }
    if (before) before(n);
    std::lock_guard lock(m_);
    seen_.push_back(req.get_header_value("Range"));
    uint64_t drop = std::numeric_limits<uint64_t>::max();
    if (!drops_.empty()) {
      drop = drops_.front();
      drops_.pop_front();
    }
    bool if_range_ok = !req.has_header("If-Range") || req.get_header_value("If-Range") == etag_;
    res.set_header("ETag", etag_);
    // Left unset, the server answers a Range header with 206 (or 416) itself.
    if (!ranges_ || !if_range_ok || !req.has_header("Range")) {
      res.status = 200;
      // The library would still cut the body to the range: make it send the whole file.
      const_cast<httplib::Request &>(req).ranges.clear();
    }
    uint64_t slow = slow_;
    auto data = std::make_shared<std::string>(content_);
    auto written = std::make_shared<uint64_t>(0);
    res.set_content_provider(data->size(), "application/octet-stream",
                             [this, data, drop, slow, written](size_t offset, size_t length, httplib::DataSink &sink) {
                               uint64_t n = std::min<uint64_t>(length, kBlock);
                               if (*written + n > drop) n = drop - *written;
                               if (n == 0) return false; // cuts the connection
                               if (*written >= slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               if (!sink.write(data->data() + offset, n)) return false;
                               *written += n;
                               std::lock_guard lock(m_);
                               sent_ += n;
                               return true;
                             });
  }

  mutable std::mutex m_;
  std::string content_;
  std::string etag_;
  bool ranges_ = true;
  uint64_t slow_ = std::numeric_limits<uint64_t>::max();
  std::deque<uint64_t> drops_;
  std::function<void(size_t)> before_;
  uint64_t sent_ = 0;
  std::vector<std::string> seen_;
};

} // namespace molvarin::testing
