// Loopback fakes for the server probe: a game server speaking the status
// exchange and a UDP name server answering SRV queries.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace molvarin::testing {

class FakeGameServer {
public:
  // Trickle sends the reply one byte a second.
  enum class Mode { Reply, Silent, Trickle };
  // reply: raw bytes sent after the handshake and status request arrive.
  FakeGameServer(Mode mode, std::string reply);
  ~FakeGameServer();
  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  // Body of the last handshake packet received.
  std::string handshake();

private:
  void run();
  void serve(int fd);
  Mode mode_;
  std::string reply_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::string handshake_;
  std::thread thread_;
};

struct FakeSrv {
  uint16_t priority, weight, port;
  std::string target;
};

class FakeDnsServer {
public:
  explicit FakeDnsServer(std::vector<FakeSrv> answers);
  ~FakeDnsServer();
  uint16_t port() const { return port_; }
  std::vector<std::string> queried_names();

private:
  void run();
  std::vector<FakeSrv> answers_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> names_;
  std::thread thread_;
};

// A name server that takes every query and never answers.
class SilentNameServer {
public:
  SilentNameServer();
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer &) = delete;
  SilentNameServer &operator=(const SilentNameServer &) = delete;
  uint16_t port() const { return port_; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A status reply packet around the given JSON bytes.
std::string status_reply(const std::string &json_bytes);

} // namespace molvarin::testing
