// Several transfers at once (libcurl multi), at most a given number running.
// Each is set up like every other request of this client: the same scheme
// policy, redirects, timeouts and size caps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http.hpp"

namespace molvarin::http {

// Takes a body as it arrives; false ends the transfer as a write failure.
using Sink = std::function<bool(std::string_view chunk)>;

// Why a transfer ended without a reply, for callers that treat them apart.
enum class Failure {
  None,
  Transport, // connection, name lookup, timeout, a cut reply
  Scheme,    // not a web address (also after a redirect)
  TooLong,   // beyond the request's max_body
  Write,     // the sink did not take the bytes
  Cancelled,
};

// Settings of bulk transfers on top of each request's own.
struct BulkOptions {
  std::optional<std::chrono::seconds> connect_timeout{}; // curl's own default otherwise
  std::optional<size_t> buffer_size{};                   // the receive buffer
};

class Parallel {
public:
  explicit Parallel(size_t limit, BulkOptions options = {});
  ~Parallel(); // ends whatever still runs
  Parallel(const Parallel &) = delete;
  Parallel &operator=(const Parallel &) = delete;

  size_t running() const { return running_.size(); }
  // How many more transfers may start now.
  size_t room() const { return running_.size() < limit_ ? limit_ - running_.size() : 0; }

  // Starts req, its body going to sink; key names it in what poll returns.
  // Refused when there is no room or the request cannot be set up.
  Status start(uint64_t key, Request req, Sink sink);

  struct Done {
    uint64_t key = 0;
    Result<Response> result{Response{}};
    Failure failure = Failure::None; // the kind of failure when result is an error
    uint64_t received = 0;           // body bytes of the final reply
  };
  // Moves the transfers on, waiting at most `wait` for something to happen;
  // the ones that ended since the last call (possibly none).
  std::vector<Done> poll(std::chrono::milliseconds wait);

private:
  struct Slot;
  size_t limit_;
  BulkOptions options_;
  void *multi_ = nullptr; // CURLM
  std::map<void *, std::unique_ptr<Slot>> running_;
};

} // namespace molvarin::http
