// A very small HTTP/1.x server on 127.0.0.1 for a browser's one-shot redirect.
// One request per connection, heads only (no bodies). Every connection gets a
// deadline for its whole request head, however steadily it trickles bytes,
// and connections are served side by side on one thread, so slow or silent
// peers never hold up the request that matters.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace molvarin::net {

struct HeadRequest {
  std::string method; // "GET"
  std::string target; // "/?code=...&state=..."
};

struct HeadReply {
  int status = 200;
  std::string content_type;
  std::string body;
  bool no_store = false; // Cache-Control: no-store
};

class LoopbackHttpServer {
public:
  struct Limits {
    std::chrono::milliseconds head_deadline{5000}; // from accept to the end of the head
    size_t max_head = 64 * 1024;                   // larger heads get 431
    size_t max_connections = 64;                   // then the oldest waiting one is dropped
  };
  using Handler = std::function<HeadReply(const HeadRequest &)>;

  // Binds 127.0.0.1 on a port of the system's choice and serves on a thread
  // of its own; the handler runs on that thread.
  static Result<std::unique_ptr<LoopbackHttpServer>> start(Handler handler, Limits limits);
  static Result<std::unique_ptr<LoopbackHttpServer>> start(Handler handler) { return start(std::move(handler), {}); }
  virtual ~LoopbackHttpServer() = default;

  virtual uint16_t port() const = 0;
  // Closes the listening socket and every connection; returns once the thread has ended.
  virtual void stop() = 0;
};

} // namespace molvarin::net
