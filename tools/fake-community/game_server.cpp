/*
 * Answers the Minecraft server list ping over plain sockets. The constructor binds and listens, a
 * background thread accepts, and serve() carries one connection from the handshake to a pong or a
 * login refusal. Packets are a VarInt length followed by a body; the read helpers report a closed,
 * slow or malformed peer as an empty optional or false, and serve() then returns to the accept
 * loop. The status text is fixed at construction, so the stop flag is what the two threads
 * coordinate through.
 */
#include "game_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace fake {

namespace {

// The length prefix comes from the peer, so it is capped at 65536 bytes before a buffer of that
// size is allocated.
constexpr size_t kMaxPacket = 1 << 16;

bool read_exact(int fd, char *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed; a negative result here includes the receive timeout set in
    // serve().
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool write_all(int fd, const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    ssize_t w = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += static_cast<size_t>(w);
  }
  return true;
}

// Seven bits per byte, lowest group first, with the high bit meaning that more follow: AC 02 gives
// 44 + (2 << 7) = 300. A fifth byte that still asks for more is refused.
std::optional<uint32_t> read_varint(int fd) {
  uint32_t value = 0;
  for (int i = 0; i < 5; i++) {
    char c;
    if (!read_exact(fd, &c, 1)) return std::nullopt;
    auto b = static_cast<uint8_t>(c);
    value |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return value;
  }
  return std::nullopt;
}

// VarInt from the front of a packet body; advances pos.
std::optional<uint32_t> take_varint(const std::string &body, size_t &pos) {
  uint32_t value = 0;
  for (int i = 0; i < 5 && pos < body.size(); i++) {
    auto b = static_cast<uint8_t>(body[pos++]);
    value |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return value;
  }
  return std::nullopt;
}

void put_varint(std::string &out, uint32_t v) {
  // The test comes last so that zero still produces one byte.
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
}

std::optional<std::string> read_packet(int fd) {
  auto len = read_varint(fd);
  if (!len || *len == 0 || *len > kMaxPacket) return std::nullopt;
  std::string body(*len, '\0');
  if (!read_exact(fd, body.data(), body.size())) return std::nullopt;
  return body;
}

std::string packet(const std::string &body) {
  std::string out;
  put_varint(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// Packet id 0 with one string: the status reply, or the login disconnect.
std::string string_packet(const std::string &text) {
  std::string body(1, '\0');
  put_varint(body, static_cast<uint32_t>(text.size()));
  return packet(body + text);
}

void serve(int fd, const std::string &status_json) {
  // The limits apply to each receive and send; without them a silent client would hold up the
  // single accept thread and stop().
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  auto handshake = read_packet(fd);
  if (!handshake) return;
  size_t pos = 0;
  auto id = take_varint(*handshake, pos);
  auto protocol = take_varint(*handshake, pos);
  auto addr_len = take_varint(*handshake, pos);
  // Two port bytes follow the address and are skipped; checking the whole span first keeps substr
  // and pos inside the body.
  if (!id || *id != 0 || !protocol || !addr_len || pos + *addr_len + 2 > handshake->size()) return;
  std::string address = handshake->substr(pos, *addr_len);
  pos += *addr_len + 2;
  auto next = take_varint(*handshake, pos);
  std::cerr << "game server: handshake protocol=" << *protocol << " address=" << address
            << " next=" << (next ? static_cast<int>(*next) : -1) << "\n";
  if (next == 2u) {
    write_all(fd, string_packet(R"({"text":"This is the molvarin demo server: it answers status requests only."})"));
    return;
  }
  if (next != 1u) return;
  while (auto p = read_packet(fd)) {
    // A status request has no fields, so its body is the id byte alone; a ping is id 1 plus eight
    // payload bytes, hence the 9 below.
    if (*p == std::string(1, '\0')) {
      if (!write_all(fd, string_packet(status_json))) return;
    } else if (p->size() == 9 && (*p)[0] == 1) {
      write_all(fd, packet(*p)); // pong carries the ping's payload back
      return;
    } else {
      return;
    }
  }
}

} // namespace

GameServer::GameServer(int port, std::string status_json) : status_json_(std::move(status_json)) {
  listen_fd_ = molvarin::fs::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listen_fd_) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listen_fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
      ::listen(listen_fd_.get(), 16) != 0) {
    std::string e = std::strerror(errno);
    throw std::runtime_error("game server cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + e);
  }
  // With port 0 the system picks the port, so the real number has to be read back.
  socklen_t len = sizeof sa;
  ::getsockname(listen_fd_.get(), reinterpret_cast<sockaddr *>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

GameServer::~GameServer() { stop(); }

void GameServer::start() {
  thread_ = std::thread([this] { accept_loop(); });
}

// May be called repeatedly, as the destructor does after an explicit stop; the join waits for the
// connection being served.
void GameServer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void GameServer::accept_loop() {
  // Connections are served one at a time: a status exchange is a few bytes.
  while (!stopping_) {
    pollfd p{listen_fd_.get(), POLLIN, 0};
    // The 200 ms limit bounds how long an idle loop takes to notice stopping_.
    if (::poll(&p, 1, 200) <= 0) continue;
    molvarin::fs::UniqueFd conn(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) continue;
    int one = 1;
    ::setsockopt(conn.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serve(conn.get(), status_json_);
  }
}

} // namespace fake
