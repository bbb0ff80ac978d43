/*
 * Listens on the loopback address and answers each request from a single poll loop. start() binds
 * and listens, then hands the socket to a Server, whose thread polls the wake descriptor, the
 * listener and the open connections. read_from() gathers bytes until a blank line ends the head,
 * has the request line parsed and passes the handler's reply to answer(), which marks the
 * connection done so that the loop drops it. The connection list belongs to that thread while it
 * runs, so stop() clears it only after the join and no lock is needed.
 */
#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "http.hpp"
#include "support/files/fs.hpp"
#include "support/files/unique_fd.hpp"
#include "support/process/spawn_linux.hpp"

namespace molvarin::net {

namespace {

using Clock = std::chrono::steady_clock;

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
  // Searching from both ends finds the outer spaces: "GET /?code=1 HTTP/1.1" has them at 3 and 12,
  // so the target is the 8 characters from 4. A line with a single space gives sp1 == sp2 and is
  // refused; a further space inside the target is caught below.
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1 || line.compare(sp2 + 1, 5, "HTTP/") != 0) return std::nullopt;
  HeadRequest req{line.substr(0, sp1), line.substr(sp1 + 1, sp2 - sp1 - 1)};
  if (req.method.empty() || req.target.empty() || req.target.find(' ') != std::string::npos) return std::nullopt;
  return req;
}

struct Connection {
  fs::UniqueFd fd;
  std::string head;
  Clock::time_point deadline;
  bool done = false;
};

class Server : public LoopbackHttpServer {
public:
  Server(Handler handler, Limits limits, fs::UniqueFd listener, platform::posix::WakeFd wake, uint16_t port)
      : handler_(std::move(handler)), limits_(limits), listener_(std::move(listener)), wake_(std::move(wake)),
        port_(port) {
    // Started in the body, once every other member is set, because run() uses them at once.
    thread_ = std::thread([this] { run(); });
  }
  ~Server() override { stop(); }

  uint16_t port() const override { return port_; }

  void stop() override {
    // After the first stop() the thread is no longer joinable, so the destructor may call this
    // again. The handler must not call it, since a thread cannot join itself.
    if (!thread_.joinable()) return;
    wake_.notify();
    thread_.join();
    connections_.clear();
    listener_.reset();
  }

private:
  void run() {
    for (;;) {
      // Rebuilt on each turn: slot 0 is the wake descriptor, slot 1 the listener, and connection i
      // sits in slot i + 2.
      std::vector<pollfd> fds = {{wake_.fd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      int timeout = -1;
      auto now = Clock::now();
      for (const auto &c : connections_) {
        fds.push_back({c.fd.get(), POLLIN, 0});
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
        // deadline came.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
        left = std::max<decltype(left)>(left, 0);
        if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      now = Clock::now();
      for (size_t i = 0; i < connections_.size(); i++) {
        Connection &c = connections_[i];
        if (fds[i + 2].revents) read_from(c);
        if (!c.done && now >= c.deadline) { answer(c, plain(408, "Request Timeout")); }
      }
      std::erase_if(connections_, [](const Connection &c) { return c.done; });
      // Accepting comes last because accept_all() adds and drops connections, after which the
      // slots in fds no longer match the list.
      if (fds[1].revents & POLLIN) accept_all();
    }
  }

  void accept_all() {
    for (;;) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return; // EAGAIN, or out of descriptors until some close
      }
      // Full: the longest waiting one goes, a fresh request may be the redirect.
      if (connections_.size() >= limits_.max_connections) connections_.erase(connections_.begin());
      connections_.push_back({fs::UniqueFd(fd), {}, Clock::now() + limits_.head_deadline});
    }
  }

  void read_from(Connection &c) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        c.done = true; // closed or failed before a whole head
        return;
      }
      c.head.append(buf, static_cast<size_t>(n));
      bool whole = c.head.find("\r\n\r\n") != std::string::npos || c.head.find("\n\n") != std::string::npos;
      // Tested after the append, so an unfinished head can reach max_head plus one buffer: with
      // the default, 65536 + 4096 = 69632 bytes. A head whose end arrives in that same chunk is
      // still served.
      if (!whole && c.head.size() > limits_.max_head) return answer(c, plain(431, "Request Header Fields Too Large"));
      if (!whole) continue;
      auto req = parse_request_line(c.head);
      return answer(c, req ? handler_(*req) : plain(400, "Bad Request"));
    }
  }

  // One short reply the socket buffer takes at once; a peer that does not read
  // it loses the rest rather than stalling everyone else.
  void answer(Connection &c, const HeadReply &reply) {
    std::string bytes = reply_bytes(reply);
    (void)::send(c.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(c.fd.get(), SHUT_WR);
    c.done = true;
  }

  Handler handler_;
  Limits limits_;
  fs::UniqueFd listener_;
  platform::posix::WakeFd wake_;
  uint16_t port_;
  std::vector<Connection> connections_; // oldest first; touched by the thread only
  std::thread thread_;
};

} // namespace

Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(Handler handler, Limits limits) {
  fs::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return err("cannot listen on 127.0.0.1: " + fs::os_error_text(errno));
  // The port stays zero, which lets the system choose one; getsockname() then writes the real port
  // back into addr for the Server.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd.get(), SOMAXCONN) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return err("cannot listen on 127.0.0.1: " + fs::os_error_text(errno));
  auto wake = platform::posix::WakeFd::make();
  if (!wake) return err("cannot listen on 127.0.0.1: " + fs::os_error_text(errno));
  return std::unique_ptr<LoopbackHttpServer>(
      new Server(std::move(handler), limits, std::move(fd), std::move(wake), ntohs(addr.sin_port)));
}

} // namespace molvarin::net
