// Blocking TCP over Winsock, deadlines through WSAPoll.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "net.hpp"
#include "support/errors/page_errors.hpp"
#include "support/system/win32.hpp"

namespace molvarin::net {

namespace {

std::string last_error() { return win32::error_text(static_cast<DWORD>(::WSAGetLastError())); }

SOCKET sock(const Socket &s) { return static_cast<SOCKET>(s.get()); }

} // namespace

void Socket::reset() {
  // INVALID_SOCKET has all bits set and so becomes -1 as an intptr_t. The test is for exactly that
  // value, because a SOCKET is unsigned and has no other reserved values.
  if (s_ != -1) ::closesocket(static_cast<SOCKET>(s_));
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
  win32::start_winsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW *res = nullptr;
  std::wstring whost = win32::wide(host), service = std::to_wstring(port);
  int rc = ::GetAddrInfoW(whost.c_str(), service.c_str(), &hints, &res);
  // GetAddrInfoW returns its error code directly, so it is turned into text without asking
  // WSAGetLastError().
  if (rc != 0) return err(win32::error_text(static_cast<DWORD>(rc)));
  std::vector<SocketAddress> out;
  for (ADDRINFOW *ai = res; ai; ai = ai->ai_next) {
    // An address that would overrun the fixed storage is skipped, and the others are still
    // returned.
    if (ai->ai_addrlen > sizeof(SocketAddress::storage)) continue;
    SocketAddress a;
    std::memcpy(a.storage.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = static_cast<uint32_t>(ai->ai_addrlen);
    out.push_back(a);
  }
  ::FreeAddrInfoW(res);
  return out;
}

Result<TcpStream> TcpStream::connect(const SocketAddress &addr, std::chrono::milliseconds limit) {
  win32::start_winsock();
  auto *sa = reinterpret_cast<const sockaddr *>(addr.storage.data());
  SOCKET s = ::WSASocketW(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return err(last_error());
  // Takes ownership before anything else can fail, so the error returns below close the socket.
  TcpStream stream{Socket(static_cast<intptr_t>(s))};
  u_long nonblocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonblocking) != 0) return err(last_error());
  if (::connect(s, sa, static_cast<int>(addr.length)) != 0) {
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect and means it is still under
    // way; anything else is a real failure.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return err(last_error());
    WSAPOLLFD p{s, POLLOUT, 0};
    int rc = ::WSAPoll(&p, 1, static_cast<INT>(limit.count()));
    if (rc < 0) return err(last_error());
    // No event within the limit: the stream goes out of scope, which closes the socket and gives
    // up the attempt.
    if (rc == 0) return err(page_errors::kConnectionTimedOut);
    // Being ready does not yet mean being connected. The outcome of the attempt is read from
    // SO_ERROR, where 0 stands for success.
    int so = 0;
    int len = sizeof so;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&so), &len) != 0) return err(last_error());
    if (so != 0) return err(win32::error_text(static_cast<DWORD>(so)));
  }
  // Blocking mode has to be restored, because write_all() and read_exact() take every SOCKET_ERROR
  // as final and would fail on WSAEWOULDBLOCK.
  nonblocking = 0;
  if (::ioctlsocket(s, FIONBIO, &nonblocking) != 0) return err(last_error());
  return stream;
}

Status TcpStream::set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
  // Winsock takes these limits as a DWORD of milliseconds, not as a timeval; 0 means no limit.
  DWORD r = static_cast<DWORD>(read.count()), w = static_cast<DWORD>(write.count());
  if (::setsockopt(sock(fd_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&r), sizeof r) != 0)
    return err(last_error());
  if (::setsockopt(sock(fd_), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&w), sizeof w) != 0)
    return err(last_error());
  return {};
}

Status TcpStream::set_nodelay(bool on) {
  BOOL v = on ? TRUE : FALSE;
  if (::setsockopt(sock(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&v), sizeof v) != 0)
    return err(last_error());
  return {};
}

Status TcpStream::wait_until_ready(short events) const {
  if (!deadline_) return {};
  for (;;) {
    // Rounded up, so a remainder below a millisecond still waits 1 ms instead of being reported as
    // exceeded early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return err("deadline exceeded");
    // WSAPoll takes POLLRDNORM / POLLWRNORM; POLLIN and POLLOUT are made of them.
    WSAPOLLFD p{sock(fd_), events, 0};
    // At most 60000 ms per wait, so that a distant deadline fits the INT argument. A result of 0
    // only ends this piece, and the loop then looks at the deadline again.
    int rc = ::WSAPoll(&p, 1, static_cast<INT>(std::min<int64_t>(left.count(), 60000)));
    if (rc > 0) return {};
    if (rc < 0) return err(last_error());
  }
}

Status TcpStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    TRY_STATUS(wait_until_ready(POLLOUT));
    // The length parameter is an int, so one call offers at most 1 << 30 = 1073741824 bytes. A 3
    // GiB view therefore takes at least three rounds.
    int n = ::send(sock(fd_), bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 30)), 0);
    if (n == SOCKET_ERROR) return err(last_error());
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
    // Asks for no more than is still missing, so bytes beyond n stay in the socket for the next
    // read. The cap keeps the length within an int.
    int r = ::recv(sock(fd_), out.data() + got, static_cast<int>(std::min<size_t>(n - got, 1 << 30)), 0);
    if (r == SOCKET_ERROR) return err(last_error());
    // The peer ended the stream before n bytes came; a partial result is never returned.
    if (r == 0) return err("failed to fill whole buffer");
    got += static_cast<size_t>(r);
  }
  return out;
}

} // namespace molvarin::net
