// A game server that only answers the server list ping: handshake, status
// request, status reply, ping/pong; a login attempt is turned away politely.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "support/files/unique_fd.hpp"

namespace fake {

class GameServer {
public:
  // Binds 127.0.0.1:port (0 = any); throws when it cannot.
  GameServer(int port, std::string status_json);
  ~GameServer();
  GameServer(const GameServer &) = delete;
  GameServer &operator=(const GameServer &) = delete;

  int port() const { return port_; }
  void start();
  void stop();

private:
  void accept_loop();
  molvarin::fs::UniqueFd listen_fd_;
  int port_ = 0;
  std::string status_json_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

} // namespace fake
