// check_server_status: the game's Server List Ping, with SRV resolution and a
// 15-second cache of answers per address.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace molvarin::online {

struct ProbeAddress {
  std::string host;
  std::optional<uint16_t> port; // explicit port after a single colon
};

struct Candidate {
  std::string host;
  uint16_t port = 0;
  bool operator==(const Candidate &) const = default;
};

// The split rules: one inner colon followed by a valid u16 ("+" allowed).
ProbeAddress split_probe_address(std::string_view trimmed);

// VarInt of the game's protocol: 7 bits per byte, low group first.
std::string encode_varint(uint32_t v);
// Decodes from the front of bytes; advances pos. Fails with "VarInt is too big"
// on a fifth byte with its high bit set.
Result<int32_t> decode_varint(std::string_view bytes, size_t &pos);

// Handshake (protocol 760, next state status) followed by the status request.
std::string status_request_bytes(std::string_view host, uint16_t port);
// The accepted-response rules for the packet body after its length.
bool status_body_acceptable(std::string_view body);
constexpr int32_t kMaxPacketLength = 131072;
// The longest status JSON the game reads, in UTF-16 units.
constexpr int32_t kMaxStatusChars = 32767;

// Candidates from SRV answers in answer order, falling back to (host, 25565).
struct SrvAnswer {
  std::string target;
  uint16_t port = 0;
};
constexpr uint16_t kDefaultGamePort = 25565;
std::vector<Candidate> candidates_from_srv(const std::string &host, const std::vector<SrvAnswer> &answers,
                                           uint16_t fallback_port = kDefaultGamePort);

// 2 s for each connect, read and write; a peer that trickles bytes is cut off
// at the overall limit.
// The SRV lookup has a shorter limit of its own within the overall one, so a
// name server that never answers leaves most of it to the fallback (host,
// default port), and the probe still ends within the overall limit.
struct ProbeLimits {
  std::chrono::milliseconds step{2000};
  std::chrono::milliseconds overall{10000};
  std::chrono::milliseconds srv{2000};
  uint16_t default_port = kDefaultGamePort; // tests use a port of their own
};

// The command: never fails; false for every kind of failure.
bool check_server_status(const std::optional<std::string> &host);
bool check_server_status(const std::optional<std::string> &host, const ProbeLimits &limits);

} // namespace molvarin::online
