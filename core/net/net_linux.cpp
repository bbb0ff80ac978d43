/*
 * Resolves host names and carries blocking TCP to one of the resulting addresses. resolve() copies
 * each system address into opaque storage, and connect() and text() read the family back from
 * those bytes. connect() works on a non-blocking socket to keep its limit, then switches it to
 * blocking for write_all() and read_exact(). Two limits can apply to those: set_timeouts() bounds
 * a single system call, while the deadline is checked through wait_until_ready() before each one.
 * Failures come back as the system's error text.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"

namespace molvarin::net {

namespace {

std::string last_error() { return fs::os_error_text(errno); }

timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 µs, as tv_usec must stay below one million. Zero in both fields
  // means no time limit to the socket options.
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(ms.count() % 1000 * 1000);
  return tv;
}

} // namespace

void Socket::reset() {
  if (s_ >= 0) ::close(static_cast<int>(s_));
  s_ = -1;
}

std::string SocketAddress::text() const {
  char host[INET6_ADDRSTRLEN] = {0};
  auto *sa = reinterpret_cast<const sockaddr *>(storage.data());
  if (sa->sa_family == AF_INET) {
    auto *in = reinterpret_cast<const sockaddr_in *>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "?";
}

Result<std::vector<SocketAddress>> resolve(const std::string &host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  // EAI_SYSTEM only says that the cause is in errno; the other codes have texts of their own.
  if (rc != 0) return err(rc == EAI_SYSTEM ? last_error() : gai_strerror(rc));
  std::vector<SocketAddress> out;
  for (addrinfo *ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(SocketAddress::storage)) continue;
    SocketAddress a;
    std::memcpy(a.storage.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  freeaddrinfo(res);
  return out;
}

Result<TcpStream> TcpStream::connect(const SocketAddress &addr, std::chrono::milliseconds limit) {
  auto *sa = reinterpret_cast<const sockaddr *>(addr.storage.data());
  int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err(last_error());
  // The stream owns the descriptor from here on, so every early return below closes it.
  TcpStream s{Socket(fd)};
  if (::connect(fd, sa, addr.length) != 0) {
    if (errno != EINPROGRESS) return err(last_error());
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return err(last_error());
    if (rc == 0) return err(page_errors::kConnectionTimedOut);
    // poll() also reports a socket as ready when the connection failed. SO_ERROR tells the two
    // apart, and the cause is then in so, not in errno.
    int so = 0;
    socklen_t len = sizeof so;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len) != 0) return err(last_error());
    if (so != 0) return err(fs::os_error_text(so));
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return err(last_error());
  return s;
}

Status TcpStream::set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
  timeval r = to_timeval(read), w = to_timeval(write);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return err(last_error());
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) != 0) return err(last_error());
  return {};
}

Status TcpStream::set_nodelay(bool on) {
  int v = on ? 1 : 0;
  if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) return err(last_error());
  return {};
}

Status TcpStream::wait_until_ready(short events) const {
  // With no deadline there is no poll, and send() or recv() does the waiting under the limits of
  // set_timeouts().
  if (!deadline_) return {};
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return err("deadline exceeded");
    pollfd p{static_cast<int>(fd_.get()), events, 0};
    // Waits are cut into pieces of at most a minute, which also keeps the count within an int.
    // With 150 s left and a silent peer, the loop waits 60, 60 and 30 s, working out the remainder
    // afresh each time.
    int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (rc > 0) return {};
    if (rc < 0 && errno != EINTR) return err(last_error());
  }
}

Status TcpStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    TRY_STATUS(wait_until_ready(POLLOUT));
    // send() may take only part of the bytes, so the view is shortened and the loop goes on.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    if (n == 0) return err("failed to write whole buffer");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> TcpStream::read_exact(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    TRY_STATUS(wait_until_ready(POLLIN));
    ssize_t r = ::recv(fd_.get(), out.data() + got, n - got, 0);
    if (r < 0) {
      // Going round again repeats the deadline check, so signals cannot extend the wait.
      if (errno == EINTR) continue;
      return err(last_error());
    }
    // Zero means the peer closed its side; the bytes read so far are dropped. For n == 0 the loop
    // never runs and the result is empty.
    if (r == 0) return err("failed to fill whole buffer");
    got += static_cast<size_t>(r);
  }
  return out;
}

} // namespace molvarin::net
