// Blocking TCP with time limits, and the system's address resolution.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace molvarin::net {

// One resolved socket address, kept opaque (IPv4 or IPv6).
struct SocketAddress {
  std::array<unsigned char, 128> storage{};
  uint32_t length = 0;
  std::string text() const; // "127.0.0.1:25565", "[::1]:25565"
};

// getaddrinfo for a TCP connection: every address in the order returned.
Result<std::vector<SocketAddress>> resolve(const std::string &host, uint16_t port);

// A socket that closes itself: the platform's handle (a descriptor, a
// SOCKET) kept as an integer, -1 when there is none; closed by the platform file.
class Socket {
public:
  Socket() = default;
  explicit Socket(intptr_t s) : s_(s) {}
  ~Socket() { reset(); }
  Socket(Socket &&o) noexcept : s_(o.s_) { o.s_ = -1; }
  Socket &operator=(Socket &&o) noexcept {
    if (this != &o) {
      reset();
      s_ = o.s_;
      o.s_ = -1;
    }
    return *this;
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  intptr_t get() const { return s_; }
  explicit operator bool() const { return s_ != -1; }
  void reset();

private:
  intptr_t s_ = -1;
};

class TcpStream {
public:
  TcpStream() = default;

  // Connects within the limit; the stream is blocking afterwards.
  static Result<TcpStream> connect(const SocketAddress &addr, std::chrono::milliseconds limit);
  // Receive and send limits for every later call; failures are the caller's to ignore.
  Status set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
  Status set_nodelay(bool on);
  // Every later read and write also fails once this moment has passed, however
  // steadily the peer trickles bytes.
  void set_deadline(std::chrono::steady_clock::time_point at) { deadline_ = at; }

  Status write_all(std::string_view bytes);
  // Exactly n bytes, or an error ("failed to fill whole buffer" at the end of the stream).
  Result<std::string> read_exact(size_t n);
  void close() { fd_.reset(); }

private:
  explicit TcpStream(Socket fd) : fd_(std::move(fd)) {}
  Status wait_until_ready(short events) const;
  Socket fd_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace molvarin::net
