/*
 * Tests the probe that tells whether a game server is online, from its address and byte rules up
 * to whole exchanges with loopback fakes. An address is split into host and port; without a port
 * the SRV records are looked up, and the probe then connects, sends a handshake and a status
 * request, and judges the reply. The name servers come from an environment variable, so each
 * network test sets it before probing. Results are cached by address for a short time, which one
 * of the tests relies on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_sockets.hpp"
#include "online/server_status.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
namespace {

using testing::FakeDnsServer;
using testing::FakeGameServer;
using testing::SilentNameServer;
using testing::status_reply;

// Text after a single colon counts as a port if it is a number that fits 16 bits, with a plus sign
// allowed. Otherwise the whole input stays the host, as with 65536, an empty host or the several
// colons of "::1".
TEST(ServerStatusRules, SplitsHostAndExplicitPort) {
  struct Case {
    std::string in, host;
    std::optional<uint16_t> port;
  } cases[] = {
      {"mc.example.net:25570", "mc.example.net", 25570},
      {"mc.example.net:+25570", "mc.example.net", 25570},
      {"mc.example.net:-1", "mc.example.net:-1", std::nullopt},
      {"mc.example.net:65536", "mc.example.net:65536", std::nullopt},
      {"mc.example.net:port", "mc.example.net:port", std::nullopt},
      {":25565", ":25565", std::nullopt},
      {"mc.example.net:", "mc.example.net:", std::nullopt},
      {"a:1:2", "a:1:2", std::nullopt},
      {"::1", "::1", std::nullopt},
      {"mc.example.net", "mc.example.net", std::nullopt},
  };
  for (const auto &c : cases) {
    ProbeAddress a = split_probe_address(c.in);
    EXPECT_EQ(a.host, c.host) << c.in;
    EXPECT_EQ(a.port, c.port) << c.in;
  }
}

TEST(ServerStatusRules, VarIntsAndHandshakeBytes) {
  EXPECT_EQ(encode_varint(0), std::string("\x00", 1));
  // Seven bits go into each byte, lowest first, and the high bit says that more follow. 760 is 5 *
  // 128 + 120, so the bytes are 120 + 128 = F8 and then 05.
  EXPECT_EQ(encode_varint(760), "\xF8\x05");
  EXPECT_EQ(encode_varint(131072), "\x80\x80\x08");
  size_t pos = 0;
  EXPECT_EQ(*decode_varint("\xFF\xFF\xFF\xFF\x07", pos), 2147483647);
  // decode_varint moves pos past what it read, so it has to be reset before the next text.
  pos = 0;
  // The fifth byte, 8F, still has its high bit set and asks for a sixth, more than a 32-bit value
  // can need.
  auto too_big = decode_varint("\xFF\xFF\xFF\xFF\x8F\x01", pos);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "VarInt is too big");

  // length, id 0, protocol 760, "ab", port 25565, next state 1; then 01 00.
  std::string expected("\x09\x00\xF8\x05\x02"
                       "ab\x63\xDD\x01\x01\x00",
                       12);
  // The length 9 counts 1 byte of id, 2 of protocol, 1 of host length, 2 of host, 2 of port and 1
  // of next state; port 25565 is 63 DD. With its own length byte and the 2-byte request that makes
  // 12. The literal is split before "ab" because those letters would be read as more hex digits.
  EXPECT_EQ(status_request_bytes("ab", 25565), expected);
}

TEST(ServerStatusRules, SrvCandidatesKeepAnswerOrder) {
  // The final dot of a target is dropped, and "..." is skipped because no name is left. b stays
  // ahead of a, so the list is not sorted here.
  auto c = candidates_from_srv("mc.example.net", {{"b.example.net.", 25580}, {"...", 1}, {"a.example.net", 25570}});
  EXPECT_EQ(c, (std::vector<Candidate>{{"b.example.net", 25580}, {"a.example.net", 25570}}));
  EXPECT_EQ(candidates_from_srv("mc.example.net", {}), (std::vector<Candidate>{{"mc.example.net", 25565}}));
}

// Name servers point at a fake that knows nothing, so no test asks the network.
class ServerProbe : public ::testing::Test {
protected:
  // Must stay declared before dns: members are built in order, and the variable's value needs this
  // server's port.
  FakeDnsServer empty_dns{{}};
  molvarin::testing::ScopedEnv dns{"MOLVARIN_DNS_SERVERS", "127.0.0.1:" + std::to_string(empty_dns.port())};
};

// In the handshake, byte 0 is the packet id, bytes 1 and 2 the protocol, byte 3 the host length,
// and the host starts at 4. This holds for the two-byte protocol 760 and hosts of up to 127 bytes,
// whose length fits one byte.
std::string handshake_host(const std::string &hs) { return hs.substr(4, static_cast<unsigned char>(hs[3])); }
uint16_t handshake_port(const std::string &hs) {
  size_t at = 4 + static_cast<unsigned char>(hs[3]);
  // High byte first. The casts keep a byte of 80 or above from turning negative when it is
  // widened.
  return static_cast<uint16_t>(static_cast<unsigned char>(hs[at]) << 8 | static_cast<unsigned char>(hs[at + 1]));
}

// The limit is 32767 UTF-16 units, not bytes, and the JSON quotes count. 32765 three-byte
// characters plus 2 quotes make 32767 units, though the body is 32765 * 3 + 2 + 4 = 98301 bytes.
// An emoji takes two units: 16382 * 2 + 3 is 32767, and one more emoji goes over.
TEST(ServerStatusRules, StatusJsonUpToWhatTheGameReads) {
  auto body = [](const std::string &json_text) {
    return encode_varint(0) + encode_varint(static_cast<uint32_t>(json_text.size())) + json_text;
  };
  auto repeat = [](const std::string &piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
      s += piece;
    return s;
  };
  const std::string a3 = "\xE3\x81\x82", emoji = "\xF0\x9F\x98\x80"; // one UTF-16 unit, two
  struct Case {
    const char *what;
    std::string json_text;
    bool ok;
  } cases[] = {
      {"32767 three-byte characters (98301 bytes)", "\"" + repeat(a3, 32765) + "\"", true},
      {"32768 three-byte characters", "\"" + repeat(a3, 32766) + "\"", false},
      {"32767 ASCII characters", "\"" + std::string(32765, 'x') + "\"", true},
      {"40000 ASCII characters", "\"" + std::string(39998, 'x') + "\"", false},
      {"16382 four-byte characters and three more (32767 units)", "\"" + repeat(emoji, 16382) + "x\"", true},
      {"16383 four-byte characters and three more", "\"" + repeat(emoji, 16383) + "x\"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(status_body_acceptable(body(c.json_text)), c.ok) << c.what;
}

TEST_F(ServerProbe, AcceptedReplyWithExplicitPortSkipsSrv) {
  FakeGameServer server(FakeGameServer::Mode::Reply, status_reply(R"({"version":{"protocol":760}})"));
  std::string addr = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_TRUE(check_server_status("  " + addr + " "));
  // A port in the address settles where to connect, so no SRV query may be sent.
  EXPECT_TRUE(empty_dns.queried_names().empty());
  std::string hs = server.handshake();
  // Packet id 0, then F8 05, which is protocol 760.
  EXPECT_EQ(hs.substr(0, 3), std::string("\x00\xF8\x05", 3));
  EXPECT_EQ(handshake_host(hs), "127.0.0.1");
  EXPECT_EQ(handshake_port(hs), server.port());
  EXPECT_EQ(hs.back(), '\x01');
}

// A reply valid in every respect but its packet length of 131073.
std::string oversized_reply() {
  std::string body = encode_varint(0) + encode_varint(65535) + std::string(65535, 'x');
  body.resize(131073, ' ');
  return encode_varint(static_cast<uint32_t>(body.size())) + body;
}

TEST_F(ServerProbe, RefusesMalformedReplies) {
  struct Case {
    const char *what;
    std::string reply;
  } cases[] = {
      {"blank JSON", status_reply(" \t\n ")},
      {"length 131073", oversized_reply()},
      {"five-byte VarInt with the high bit", std::string("\xFF\xFF\xFF\xFF\x8F\x01", 6)},
      {"packet id 1", "\x04\x01\x02{}"},
      {"JSON longer than the packet", "\x04\x00\x05{}"},
      {"invalid UTF-8", status_reply("{\"a\":\"\xC3\"}")},
      {"closed without a reply", ""},
  };
  for (const auto &c : cases) {
    FakeGameServer server(FakeGameServer::Mode::Reply, c.reply);
    EXPECT_FALSE(check_server_status("127.0.0.1:" + std::to_string(server.port()))) << c.what;
    // False alone could also mean that the connection failed. Exactly one connection shows that
    // the server was reached and that a bad reply is not tried again.
    EXPECT_EQ(server.connections(), 1) << c.what;
  }
}

TEST_F(ServerProbe, SilentServerIsOfflineAfterTheReadLimit) {
  FakeGameServer server(FakeGameServer::Mode::Silent, "");
  EXPECT_FALSE(check_server_status("127.0.0.1:" + std::to_string(server.port())));
}

// One byte a second never trips the 2 s step limit; the overall limit ends it.
TEST_F(ServerProbe, TricklingServerIsCutOffAtTheOverallLimit) {
  std::string reply = status_reply(R"({"a":1})");
  // The reply has to be too long to arrive within the 3 s limit at one byte a second; a shorter
  // one could complete and count as online.
  ASSERT_GT(reply.size(), 5u);
  FakeGameServer server(FakeGameServer::Mode::Trickle, reply);
  ProbeLimits limits;
  limits.overall = std::chrono::seconds(3);
  EXPECT_FALSE(check_server_status("127.0.0.1:" + std::to_string(server.port()), limits));
  EXPECT_EQ(server.connections(), 1);
}

TEST(ServerProbeSrv, FollowsSrvTargetAndCachesByLowerCasedAddress) {
  FakeGameServer server(FakeGameServer::Mode::Reply, status_reply("{}"));
  FakeDnsServer dns({{0, 5, server.port(), "127.0.0.1."}});
  molvarin::testing::ScopedEnv env("MOLVARIN_DNS_SERVERS", "127.0.0.1:" + std::to_string(dns.port()));

  // The query keeps the capitals as typed, and just the cache key is lower-cased, so the second
  // spelling below finds the stored result.
  EXPECT_TRUE(check_server_status(" Play.Example.Test "));
  EXPECT_EQ(dns.queried_names(), std::vector<std::string>{"_minecraft._tcp.Play.Example.Test"});
  std::string hs = server.handshake();
  // The handshake names the host that was asked for, not the SRV target it connected to, while the
  // port is the one from the SRV record.
  EXPECT_EQ(handshake_host(hs), "Play.Example.Test");
  EXPECT_EQ(handshake_port(hs), server.port());
  EXPECT_EQ(server.connections(), 1);

  // Within 15 seconds the cache answers: no lookup, no connection.
  EXPECT_TRUE(check_server_status("play.example.test"));
  EXPECT_EQ(dns.queried_names().size(), 1u);
  EXPECT_EQ(server.connections(), 1);
}

// The SRV lookup against a name server that never answers gives up after its
// own limit; the probe then reaches the game server at the host and the
// default port, within the exchange's full limit.
TEST(ServerProbeSrv, SilentNameServerFallsBackToTheHostAndDefaultPort) {
  FakeGameServer server(FakeGameServer::Mode::Reply, status_reply(R"({"version":{"protocol":760}})"));
  SilentNameServer dns;
  molvarin::testing::ScopedEnv env("MOLVARIN_DNS_SERVERS", "127.0.0.1:" + std::to_string(dns.port()));
  ProbeLimits limits;
  // The fake listens on a port of its own, so the fallback port is pointed at it instead of 25565.
  limits.default_port = server.port();
  auto started = std::chrono::steady_clock::now();
  // An address without a port makes the probe ask for SRV records first, even when the host is a
  // numeric address.
  EXPECT_TRUE(check_server_status("127.0.0.1", limits));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(handshake_host(server.handshake()), "127.0.0.1");
  // The deadline the page waits on: the lookup's 2 s and one exchange, far below 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ServerProbeSrv, BlankHostIsOffline) {
  // A blank argument never reaches the network, whatever the name servers.
  molvarin::testing::ScopedEnv env("MOLVARIN_DNS_SERVERS", "127.0.0.1:9");
  EXPECT_FALSE(check_server_status("   "));
}

} // namespace
} // namespace molvarin::online
