// An in-process HTTP server on 127.0.0.1 with a port of the system's choice.
// Register routes on `server`, then start(); the destructor stops it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace molvarin::testing {

class LoopbackServer {
public:
  LoopbackServer() = default;
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  // Binds and starts serving; returns the base address "http://127.0.0.1:PORT".
  std::string start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    return base();
  }
  void stop() {
    if (thread_.joinable()) {
      // stop() is a no-op until the accept loop runs.
      while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      server.stop();
      thread_.join();
    }
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string &path) const { return base() + path; }
  int port() const { return port_; }

  httplib::Server server;

private:
  int port_ = 0;
  std::thread thread_;
};

} // namespace molvarin::testing
