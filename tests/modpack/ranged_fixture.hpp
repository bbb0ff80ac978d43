// A package server on loopback that answers range requests itself, so tests
// choose how: honoured, ignored (200), refused (416), answered with other
// bytes, or with a package replaced after the first request. It counts the
// body bytes it sends.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "testing/loopback_server.hpp"
#include "testing/random_bytes.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {

enum class RangeMode { Honour, Ignore, Refuse, Shifted };

class RangeServer {
public:
  RangeServer() {
    // The library would cut the body again by the Range header; this server does it.
    server.server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
      const_cast<httplib::Request &>(req).ranges.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.server.Get("/pack.zip", [this](const httplib::Request &req, httplib::Response &res) { answer(req, res); });
    server.start();
  }
  std::string url() const { return server.url("/pack.zip"); }
  void serve(std::string body) {
    std::lock_guard lock(mu_);
    body_ = std::move(body);
    next_.clear();
  }
  // After the first request, body becomes `later`.
  void replace_after_first(std::string later) {
    std::lock_guard lock(mu_);
    next_ = std::move(later);
  }
  void mode(RangeMode m) { mode_ = m; }
  uint64_t sent() const { return sent_; }
  int requests() const { return requests_; }
  void reset_counts() {
    sent_ = 0;
    requests_ = 0;
  }

  LoopbackServer server;

private:
  void answer(const httplib::Request &req, httplib::Response &res) {
    std::string body;
    {
      std::lock_guard lock(mu_);
      body = body_;
      if (!next_.empty()) {
        body_ = std::move(next_);
        next_.clear();
      }
    }
    requests_++;
    std::string range = req.get_header_value("Range");
    if (range.empty() || mode_ == RangeMode::Ignore) {
      sent_ += body.size();
      res.status = 200;
      res.set_content(body, "application/zip");
      return;
    }
    if (mode_ == RangeMode::Refuse) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
      return;
    }
    uint64_t first, last;
    std::string wanted = range.substr(6); // "a-b" or "-n" (the last n bytes)
    if (wanted[0] == '-') {
      uint64_t n = std::stoull(wanted.substr(1));
      first = n >= body.size() ? 0 : body.size() - n;
      last = body.size() - 1;
    } else {
      first = std::stoull(wanted.substr(0, wanted.find('-')));
      last = std::min<uint64_t>(std::stoull(wanted.substr(wanted.find('-') + 1)), body.size() - 1);
    }
    if (mode_ == RangeMode::Shifted && first > 0) first--, last--;
    std::string part = body.substr(first, last - first + 1);
    sent_ += part.size();
    res.status = 206;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(body.size()));
    res.set_content(part, "application/zip");
  }

  std::mutex mu_;
  std::string body_, next_;
  std::atomic<RangeMode> mode_{RangeMode::Honour};
  std::atomic<uint64_t> sent_{0};
  std::atomic<int> requests_{0};
};

} // namespace molvarin::testing
