/*
 * Provides loopback servers for tests of game server status and DNS lookups, including ones that
 * stay silent or answer very slowly. The game server and the DNS server each run one thread that
 * waits in short polls, so a stop flag set by the destructor is noticed soon. Data the thread
 * shares with the test, such as the handshake and the queried names, is guarded by a mutex.
 * Sockets bind to a port chosen by the system.
 */
#include "fake_sockets.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// The BSD calls under their Winsock names; sockets fit an int here.
using ssize_t = long long;
// Winsock raises no SIGPIPE, so the flag can be empty there.
constexpr int MSG_NOSIGNAL = 0;
namespace {
int poll(WSAPOLLFD *fds, ULONG n, INT ms) { return ::WSAPoll(fds, n, ms); }
int close(int fd) { return ::closesocket(static_cast<SOCKET>(fd)); }
// Initialised with the program's globals, so Winsock is running before main starts a test.
const int winsock_started = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data);
}();
} // namespace
#define pollfd WSAPOLLFD
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

#include "online/server_status.hpp"

namespace molvarin::testing {

namespace {

// The zeroed address asks for port 0, so the system picks a free one, and getsockname reads it
// back. This lets several servers run side by side.
int bind_loopback(int type, uint16_t &port) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Returns false only when stopping. Each poll lasts at most 50 ms, which bounds how long a
// destructor waits on an idle thread.
bool wait_readable(int fd, std::atomic<bool> &stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

// False means stop, a closed connection or an error, and out may then hold part of the data.
bool read_exact(int fd, std::string &out, size_t n, std::atomic<bool> &stop) {
  while (n > 0) {
    if (!wait_readable(fd, stop)) return false;
    char buf[4096];
    ssize_t r = ::recv(fd, buf, n < sizeof buf ? n : sizeof buf, 0);
    if (r <= 0) return false;
    out.append(buf, static_cast<size_t>(r));
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool read_packet(int fd, std::string &body, std::atomic<bool> &stop) {
  uint32_t len = 0;
  for (int i = 0; i < 5; i++) {
    std::string b;
    if (!read_exact(fd, b, 1, stop)) return false;
    auto c = static_cast<unsigned char>(b[0]);
    // Seven bits per byte, lowest group first, with the high bit marking that more follow. Bytes
    // AC 02 give 0x2C + (2 << 7) = 300.
    len |= static_cast<uint32_t>(c & 0x7F) << (7 * i);
    if (!(c & 0x80)) break;
  }
  return read_exact(fd, body, len, stop);
}

void put16(std::string &s, uint16_t v) {
  // High byte first, the network order DNS uses.
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}

// Each label is preceded by its length and a zero byte ends the name: "a.bc" becomes 1 a 2 b c 0.
std::string dns_name(const std::string &name) {
  std::string out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out += static_cast<char>(dot - start);
    out += name.substr(start, dot - start);
    start = dot + 1;
  }
  return out + '\0';
}

} // namespace

std::string status_reply(const std::string &json_bytes) {
  // The body is id 0, the text's length and the text, and the outer length counts all three. For
  // "{}" the body has 4 bytes, so the reply is 5 bytes that begin with 4.
  std::string body =
      online::encode_varint(0) + online::encode_varint(static_cast<uint32_t>(json_bytes.size())) + json_bytes;
  return online::encode_varint(static_cast<uint32_t>(body.size())) + body;
}

FakeGameServer::FakeGameServer(Mode mode, std::string reply) : mode_(mode), reply_(std::move(reply)) {
  listen_fd_ = bind_loopback(SOCK_STREAM, port_);
  ::listen(listen_fd_, 16);
  // Started last, when the socket already listens, so a client can connect as soon as the
  // constructor returns.
  thread_ = std::thread([this] { run(); });
}

FakeGameServer::~FakeGameServer() {
  stop_ = true;
  // The thread still polls the listening socket, so it has to end before the socket is closed.
  thread_.join();
  ::close(listen_fd_);
}

std::string FakeGameServer::handshake() {
  std::lock_guard<std::mutex> lock(mu_);
  return handshake_;
}

void FakeGameServer::run() {
  // Connections are served one after another; a second client waits in the backlog meanwhile.
  while (wait_readable(listen_fd_, stop_)) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    connections_++;
    serve(fd);
    ::close(fd);
  }
}

void FakeGameServer::serve(int fd) {
  std::string hs, req;
  if (!read_packet(fd, hs, stop_)) return;
  {
    // Stored before the second packet is read, so the handshake is available even if the client
    // sends no more.
    std::lock_guard<std::mutex> lock(mu_);
    handshake_ = hs;
  }
  if (!read_packet(fd, req, stop_)) return;
  if (mode_ == Mode::Silent) {
    std::string rest;
    read_exact(fd, rest, 1, stop_); // until the client gives up
    return;
  }
  // One byte per second keeps every single read successful, so only a limit on the whole exchange
  // ends it early. Stopping can take up to a second here.
  if (mode_ == Mode::Trickle) {
    for (char c : reply_) {
      if (stop_ || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return;
  }
  ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
}

// The port is bound but never read, so queries vanish without an answer instead of being refused
// as on a closed port.
SilentNameServer::SilentNameServer() { fd_ = bind_loopback(SOCK_DGRAM, port_); }

SilentNameServer::~SilentNameServer() { ::close(fd_); }

FakeDnsServer::FakeDnsServer(std::vector<FakeSrv> answers) : answers_(std::move(answers)) {
  fd_ = bind_loopback(SOCK_DGRAM, port_);
  thread_ = std::thread([this] { run(); });
}

FakeDnsServer::~FakeDnsServer() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::vector<std::string> FakeDnsServer::queried_names() {
  std::lock_guard<std::mutex> lock(mu_);
  return names_;
}

void FakeDnsServer::run() {
  while (wait_readable(fd_, stop_)) {
    char buf[1500];
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
    // Anything shorter than the 12-byte DNS header is dropped.
    if (n < 12) continue;
    std::string q(buf, static_cast<size_t>(n));
    // Question: the name's labels, then type and class.
    size_t pos = 12;
    std::string name;
    while (pos < q.size() && q[pos] != 0) {
      size_t len = static_cast<unsigned char>(q[pos]);
      if (!name.empty()) name += '.';
      name += q.substr(pos + 1, len);
      pos += len + 1;
    }
    // Steps over the name's zero byte, two bytes of type and two of class. For "a.bc" the loop
    // ends at 17, so the question is bytes 12 to 21.
    pos += 5;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded before the reply goes out, so a finished lookup finds its name in the list.
      names_.push_back(name);
    }
    // The query's first two bytes are its id, which the client uses to match the reply.
    std::string r = q.substr(0, 2);
    put16(r, answers_.empty() ? 0x8183 : 0x8180); // NXDOMAIN without answers
    // The four counts: one question, the answers, then no authority and no additional records.
    put16(r, 1);
    put16(r, static_cast<uint16_t>(answers_.size()));
    put16(r, 0);
    put16(r, 0);
    r += q.substr(12, pos - 12);
    for (const auto &a : answers_) {
      // A compression pointer to offset 12, where the question's name starts, so the name is not
      // repeated.
      put16(r, 0xC00C);
      put16(r, 33); // SRV
      put16(r, 1);
      // The two 16-bit halves of the time to live: 60 seconds.
      put16(r, 0);
      put16(r, 60);
      // Built separately because its length has to be written in front of it.
      std::string rdata;
      put16(rdata, a.priority);
      put16(rdata, a.weight);
      put16(rdata, a.port);
      rdata += dns_name(a.target);
      put16(r, static_cast<uint16_t>(rdata.size()));
      r += rdata;
    }
    ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr *>(&from), from_len);
  }
}

} // namespace molvarin::testing
