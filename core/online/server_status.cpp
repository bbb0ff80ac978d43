#include "online/server_status.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "net/dns.hpp"
#include "net/net.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/strings/text.hpp"

namespace molvarin::online {

namespace {

constexpr auto kCacheLife = std::chrono::seconds(15);
constexpr uint32_t kProtocolVersion = 760;

struct CacheEntry {
  std::chrono::steady_clock::time_point stored;
  bool online = false;
};

// Held only for a lookup or a store, never across network work.
std::mutex g_cache_mu;
std::map<std::string, CacheEntry> g_cache;

std::optional<bool> cached(const std::string &key) {
  std::lock_guard<std::mutex> lock(g_cache_mu);
  auto it = g_cache.find(key);
  if (it == g_cache.end()) return std::nullopt;
  // A stale entry stays in the map and counts as a miss; the next store for its key overwrites it.
  // At exactly 15 seconds an entry still counts.
  if (std::chrono::steady_clock::now() - it->second.stored > kCacheLife) return std::nullopt;
  return it->second.online;
}

void store(const std::string &key, bool online) {
  std::lock_guard<std::mutex> lock(g_cache_mu);
  g_cache[key] = {std::chrono::steady_clock::now(), online};
}

// The length test comes after the plus is dropped, so "+25565" passes with five digits, while
// "000080" is refused for having six characters.
std::optional<uint16_t> parse_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.size() > 5) return std::nullopt;
  auto v = text::parse_decimal(s, 65535);
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

// The length prefix counts the body alone, not itself: a body of one zero byte becomes 01 00.
std::string packet(std::string_view body) {
  return encode_varint(static_cast<uint32_t>(body.size())) + std::string(body);
}

// Reads byte by byte, because only a byte with a clear high bit shows where the number ends, and
// reading further would swallow the start of the body. Five bytes that all have the high bit set
// are left to decode_varint to refuse.
Result<int32_t> read_varint(net::TcpStream &s) {
  std::string bytes;
  for (int i = 0; i < 5; i++) {
    auto b = s.read_exact(1);
    if (!b.ok()) return err("Failed to read VarInt: " + b.error());
    bytes += *b;
    if ((static_cast<unsigned char>((*b)[0]) & 0x80) == 0) break;
  }
  size_t pos = 0;
  return decode_varint(bytes, pos);
}

using Clock = std::chrono::steady_clock;

// One exchange with one address, ended at the probe's deadline at the latest.
Result<bool> ping(const net::SocketAddress &addr, const std::string &host_part, uint16_t port,
                  const ProbeLimits &limits, Clock::time_point deadline) {
  // Rounding up keeps a last fraction alive: 0.4 ms left becomes 1 ms, not 0, so zero here means
  // the deadline has really come.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  TRY_ASSIGN(net::TcpStream s, net::TcpStream::connect(addr, std::min(limits.step, left)));
  (void)s.set_timeouts(limits.step, limits.step);
  (void)s.set_nodelay(true);
  s.set_deadline(deadline);
  if (host_part.size() > 255) return false;
  if (auto w = s.write_all(status_request_bytes(host_part, port)); !w.ok())
    return err("Failed to write packet: " + w.error());
  TRY_ASSIGN(int32_t length, read_varint(s));
  // The peer chooses this number, so it is bounded before that many bytes are asked for. It is
  // signed: FF FF FF FF 0F decodes to -1 and is refused.
  if (length < 1 || length > kMaxPacketLength) return false;
  TRY_ASSIGN(std::string body, s.read_exact(static_cast<size_t>(length)));
  return status_body_acceptable(body);
}

std::vector<Candidate> candidates_for(const ProbeAddress &a, const ProbeLimits &limits) {
  if (a.port) return {{a.host, *a.port}};
  std::vector<SrvAnswer> answers;
  auto srv = dns::lookup_srv("_minecraft._tcp." + a.host, endpoint(Endpoint::DnsServers), limits.srv);
  if (srv.ok()) {
    for (const auto &r : *srv)
      answers.push_back({r.target, r.port});
  }
  return candidates_from_srv(a.host, answers, limits.default_port);
}

bool probe(const ProbeAddress &a, const ProbeLimits &limits) {
  // The lookup counts against the whole limit, and its own shorter one leaves
  // the rest to the fallback.
  Clock::time_point deadline = Clock::now() + limits.overall;
  for (const Candidate &c : candidates_for(a, limits)) {
    if (Clock::now() >= deadline) return false;
    auto addrs = net::resolve(c.host, c.port);
    if (!addrs.ok()) continue;
    for (const auto &addr : *addrs) {
      auto r = ping(addr, a.host, c.port, limits, deadline);
      if (r.ok() && *r) return true;
    }
  }
  return false;
}

} // namespace

// "host:25566" splits into host and port. "fe80::1" has a second colon and "host:" has nothing
// after it, so both stay whole, without a port.
ProbeAddress split_probe_address(std::string_view t) {
  size_t colon = t.find(':');
  if (colon != std::string_view::npos && colon != 0 && colon + 1 != t.size() &&
      t.find(':', colon + 1) == std::string_view::npos) {
    if (auto port = parse_port(t.substr(colon + 1))) return {std::string(t.substr(0, colon)), port};
  }
  return {std::string(t), std::nullopt};
}

// 760 gives F8 05: the low seven bits are 120 with the continuation bit added, then 5. The
// do-while makes zero one byte instead of none.
std::string encode_varint(uint32_t v) {
  std::string out;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out += static_cast<char>(b);
  } while (v);
  return out;
}

Result<int32_t> decode_varint(std::string_view bytes, size_t &pos) {
  uint32_t value = 0;
  for (int i = 0; i < 5; i++) {
    if (pos >= bytes.size()) return err("Failed to read VarInt: failed to fill whole buffer");
    auto b = static_cast<unsigned char>(bytes[pos++]);
    // F8 05 adds 120 and 5 << 7, which is 760. In a fifth byte only the low four bits fit; higher
    // ones are shifted out.
    value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return static_cast<int32_t>(value);
  }
  return err("VarInt is too big");
}

std::string status_request_bytes(std::string_view host, uint16_t port) {
  std::string hs = encode_varint(0) + encode_varint(kProtocolVersion);
  hs += encode_varint(static_cast<uint32_t>(host.size()));
  hs += host;
  // The port goes high byte first: 25565 is sent as 63 DD.
  hs += static_cast<char>(port >> 8);
  hs += static_cast<char>(port & 0xFF);
  hs += encode_varint(1);
  return packet(hs) + packet(encode_varint(0));
}

bool status_body_acceptable(std::string_view body) {
  size_t pos = 0;
  auto id = decode_varint(body, pos);
  if (!id.ok() || *id != 0) return false;
  auto len = decode_varint(body, pos);
  // The game's own bound for a string: 32767 UTF-16 units, at most three bytes each.
  if (!len.ok() || *len < 1 || *len > kMaxStatusChars * 3) return false;
  if (static_cast<size_t>(*len) > body.size() - pos) return false;
  std::string_view json_text = body.substr(pos, static_cast<size_t>(*len));
  if (text::find_utf8_fault(json_text)) return false;
  size_t units = 0;
  for (unsigned char c : json_text)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1; // four-byte characters are surrogate pairs
  if (units > kMaxStatusChars) return false;
  return !text::is_blank(json_text);
}

std::vector<Candidate> candidates_from_srv(const std::string &host, const std::vector<SrvAnswer> &answers,
                                           uint16_t fallback_port) {
  std::vector<Candidate> out;
  for (const auto &a : answers) {
    std::string target = a.target;
    while (!target.empty() && target.back() == '.')
      target.pop_back();
    if (!target.empty()) out.push_back({target, a.port});
  }
  if (out.empty()) out.push_back({host, fallback_port});
  return out;
}

bool check_server_status(const std::optional<std::string> &host) { return check_server_status(host, ProbeLimits{}); }

bool check_server_status(const std::optional<std::string> &host, const ProbeLimits &limits) {
  std::string given = host ? *host : endpoint(Endpoint::DefaultServer);
  std::string trimmed(text::trim(given));
  std::string key = text::ascii_lower(trimmed);
  // The key is the address alone, so a cached answer is returned whatever limits the caller
  // passes.
  if (auto hit = cached(key)) return *hit;
  if (key.empty()) {
    store(key, false);
    return false;
  }
  bool online = probe(split_probe_address(trimmed), limits);
  store(key, online);
  return online;
}

} // namespace molvarin::online
