// A TCP server on 127.0.0.1 that takes every connection and never answers:
// the kernel completes the handshakes from the listen backlog, and nothing is
// ever read or written. What a stuck server looks like to a client. BSD
// sockets on Linux, Winsock on Windows (the calls are the same but for the
// handle type, the start-up and the close).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <stdexcept>
#include <string>

namespace molvarin::testing {

class SilentServer {
public:
  SilentServer() {
#ifdef _WIN32
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("cannot start Winsock");
    started_ = true;
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ == kNone || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
      close();
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { close(); }
  SilentServer(const SilentServer &) = delete;
  SilentServer &operator=(const SilentServer &) = delete;

  uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
#ifdef _WIN32
  using Socket = SOCKET;
  static constexpr Socket kNone = INVALID_SOCKET;
#else
  using Socket = int;
  static constexpr Socket kNone = -1;
#endif
  void close() {
#ifdef _WIN32
    if (fd_ != kNone) ::closesocket(fd_);
    if (started_) ::WSACleanup();
    started_ = false;
#else
    if (fd_ != kNone) ::close(fd_);
#endif
    fd_ = kNone;
  }

  Socket fd_ = kNone;
  uint16_t port_ = 0;
#ifdef _WIN32
  bool started_ = false;
#endif
};

} // namespace molvarin::testing
