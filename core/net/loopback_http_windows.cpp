// The redirect listener over Winsock: one thread waits in WSAPoll on the
// listener, its connections and a loopback UDP socket that stop() writes to.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "http.hpp"
#include "loopback_http.hpp"
#include "net.hpp"
#include "support/system/win32.hpp"

namespace molvarin::net {

namespace {

using Clock = std::chrono::steady_clock;

// Content-Length counts bytes, not letters, so UTF-8 bodies are framed correctly. Header values
// are copied as given and must hold no line breaks.
std::string reply_bytes(const HeadReply &r) {
  std::string out = "HTTP/1.1 " + http::status_line(r.status) + "\r\n";
  if (!r.content_type.empty()) out += "Content-Type: " + r.content_type + "\r\n";
  if (r.no_store) out += "Cache-Control: no-store\r\n";
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + r.body;
}

HeadReply plain(int status, const std::string &text) { return {status, "text/plain; charset=utf-8", text, false}; }

// "GET /path?q HTTP/1.1" -> method and target; nullopt for anything else.
std::optional<HeadRequest> parse_request_line(const std::string &head) {
  std::string line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  // Only the five characters after the last space are compared, so "HTTP/1.0" and "HTTP/1.1" both
  // pass and the version plays no further part.
  if (sp1 == std::string::npos || sp2 == sp1 || line.compare(sp2 + 1, 5, "HTTP/") != 0) return std::nullopt;
  HeadRequest req{line.substr(0, sp1), line.substr(sp1 + 1, sp2 - sp1 - 1)};
  if (req.method.empty() || req.target.empty() || req.target.find(' ') != std::string::npos) return std::nullopt;
  return req;
}

std::string last_error() { return win32::error_text(static_cast<DWORD>(::WSAGetLastError())); }

SOCKET sock(const Socket &s) { return static_cast<SOCKET>(s.get()); }

// A socket of ours that no program we start inherits, non-blocking.
Socket own_socket(SOCKET s) {
  // Returning before any other call leaves the error of the failed socket call in place for the
  // caller's last_error().
  if (s == INVALID_SOCKET) return Socket();
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  return Socket(static_cast<intptr_t>(s));
}

// done is only a mark. Erasing at once would shift the later connections away from their poll
// slots, so run() removes the marked ones after its loop.
struct Connection {
  Socket fd;
  std::string head;
  Clock::time_point deadline;
  bool done = false;
};

class Server : public LoopbackHttpServer {
public:
  Server(Handler handler, Limits limits, Socket listener, Socket wake, uint16_t port)
      : handler_(std::move(handler)), limits_(limits), listener_(std::move(listener)), wake_(std::move(wake)),
        port_(port) {
    thread_ = std::thread([this] { run(); });
  }
  ~Server() override { stop(); }

  uint16_t port() const override { return port_; }

  void stop() override {
    // Makes a second call, such as the destructor's after an explicit stop(), do nothing.
    if (!thread_.joinable()) return;
    // The wake socket sends one datagram to itself.
    sockaddr_in self{};
    int len = sizeof self;
    // start() bound the wake socket to port 0, so its real port has to be asked for here. The
    // datagram makes slot 0 ready and run() returns without reading it.
    if (::getsockname(sock(wake_), reinterpret_cast<sockaddr *>(&self), &len) == 0)
      (void)::sendto(sock(wake_), "x", 1, 0, reinterpret_cast<sockaddr *>(&self), len);
    thread_.join();
    // Safe to touch without a lock only because the thread has ended; the wake socket too must
    // stay open until then, as the thread polls it.
    connections_.clear();
    listener_.reset();
    wake_.reset();
  }

private:
  void run() {
    for (;;) {
      // The order matters: wake socket first, listener second, then connection i at slot i + 2.
      std::vector<WSAPOLLFD> fds = {{sock(wake_), POLLIN, 0}, {sock(listener_), POLLIN, 0}};
      int timeout = -1;
      auto now = Clock::now();
      for (const auto &c : connections_) {
        fds.push_back({sock(c.fd), POLLIN, 0});
        auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
        // A deadline already past gives a negative count, which WSAPoll would take as a wait
        // without end, so it is raised to 0.
        left = std::max<decltype(left)>(left, 0);
        // The nearest deadline sets the wait: with 4800 ms and 1200 ms left it is 1200. With no
        // connections it stays -1 and the thread sleeps until a wake-up or a new peer.
        if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
      }
      if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout) < 0) return;
      if (fds[0].revents) return;
      now = Clock::now();
      for (size_t i = 0; i < connections_.size(); i++) {
        Connection &c = connections_[i];
        // Any event counts, not just POLLIN: a hang-up or error also has to reach recv(), which
        // then marks the connection done. Otherwise it would end every wait at once until its
        // deadline.
        if (fds[i + 2].revents) read_from(c);
        // Checked after reading, so a head completed by bytes already waiting gets its real answer
        // rather than a 408.
        if (!c.done && now >= c.deadline) { answer(c, plain(408, "Request Timeout")); }
      }
      std::erase_if(connections_, [](const Connection &c) { return c.done; });
      if (fds[1].revents & POLLIN) accept_all();
    }
  }

  void accept_all() {
    for (;;) {
      Socket fd = own_socket(::accept(sock(listener_), nullptr, nullptr));
      if (!fd) return; // WSAEWOULDBLOCK, or out of sockets until some close
      // New connections are appended, so the front is the oldest. With the default of 64, a 65th
      // closes the first without a reply.
      if (connections_.size() >= limits_.max_connections) connections_.erase(connections_.begin());
      connections_.push_back({std::move(fd), {}, Clock::now() + limits_.head_deadline});
    }
  }

  void read_from(Connection &c) {
    char buf[4096];
    for (;;) {
      int n = ::recv(sock(c.fd), buf, sizeof buf, 0);
      if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return;
      if (n <= 0) {
        c.done = true; // closed or failed before a whole head
        return;
      }
      c.head.append(buf, static_cast<size_t>(n));
      // The whole gathered head is searched, not just the new chunk, so a blank line split between
      // two recv() calls is still found. Bare "\n" line ends are accepted too.
      bool whole = c.head.find("\r\n\r\n") != std::string::npos || c.head.find("\n\n") != std::string::npos;
      if (!whole && c.head.size() > limits_.max_head) return answer(c, plain(431, "Request Header Fields Too Large"));
      if (!whole) continue;
      auto req = parse_request_line(c.head);
      // The handler runs inside the poll loop, so no other connection is served until it returns.
      return answer(c, req ? handler_(*req) : plain(400, "Bad Request"));
    }
  }

  // One short reply the socket buffer takes at once.
  void answer(Connection &c, const HeadReply &reply) {
    // SD_SEND ends the sending side only after the queued bytes, so the reply is followed by an
    // orderly end of stream.
    std::string bytes = reply_bytes(reply);
    (void)::send(sock(c.fd), bytes.data(), static_cast<int>(bytes.size()), 0);
    ::shutdown(sock(c.fd), SD_SEND);
    c.done = true;
  }

  Handler handler_;
  Limits limits_;
  Socket listener_;
  Socket wake_;
  uint16_t port_;
  std::vector<Connection> connections_; // oldest first; touched by the thread only
  std::thread thread_;
};

} // namespace

Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(Handler handler, Limits limits) {
  // Has to come before the first socket call, which would fail while Winsock is not started.
  win32::start_winsock();
  Socket fd = own_socket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!fd) return err("cannot listen on 127.0.0.1: " + last_error());
  // Another program may not take over the port while we listen.
  BOOL exclusive = TRUE;
  ::setsockopt(sock(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (::bind(sock(fd), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(sock(fd), SOMAXCONN) != 0 ||
      ::getsockname(sock(fd), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return err("cannot listen on 127.0.0.1: " + last_error());
  // WSAPoll can wait on sockets only, so the stop signal has to be a socket as well.
  Socket wake = own_socket(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  sockaddr_in wake_addr{};
  wake_addr.sin_family = AF_INET;
  wake_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!wake || ::bind(sock(wake), reinterpret_cast<sockaddr *>(&wake_addr), sizeof wake_addr) != 0)
    return err("cannot listen on 127.0.0.1: " + last_error());
  return std::unique_ptr<LoopbackHttpServer>(
      new Server(std::move(handler), limits, std::move(fd), std::move(wake), ntohs(addr.sin_port)));
}

} // namespace molvarin::net
