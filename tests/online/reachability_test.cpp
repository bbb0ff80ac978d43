/*
 * Tests the web address check in three stages: its rules for addresses and time limits, real
 * requests to a loopback server, and a socket that stays silent. The fixture's handlers count
 * requests, which separates an address refused up front from one that was tried and failed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "online/reachability.hpp"
#include "testing/loopback_server.hpp"

namespace molvarin::online {
namespace {

TEST(ReachabilityRules, AddressesAndTimeLimits) {
  struct Case {
    const char *url;
    bool ok;
  } cases[] = {
      {"https://map.example.net/", true},
      {"http://127.0.0.1:8100/x?y", true},
      {"http://user@[::1]:80", true},
      {"HTTPS:map.example.net", true},
      {"just some words", false},
      {"map.example.net", false},
      {"http://", false},
      {"mailto:me@example.net", false},
      {"file:///etc/hosts", false},
      {"1http://a", false},
      {"https://:443/", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(is_absolute_url_with_host(c.url), c.ok) << c.url;

  using ms = std::chrono::milliseconds;
  // No value means 6000 ms. Given values are held between 1000 and 15000: 500 becomes 1000, 1001
  // stands, 60000 becomes 15000.
  EXPECT_EQ(reach_time_limit(std::nullopt), ms(6000));
  EXPECT_EQ(reach_time_limit(0), ms(1000));
  EXPECT_EQ(reach_time_limit(500), ms(1000));
  EXPECT_EQ(reach_time_limit(1000), ms(1000));
  EXPECT_EQ(reach_time_limit(1001), ms(1001));
  EXPECT_EQ(reach_time_limit(15000), ms(15000));
  EXPECT_EQ(reach_time_limit(60000), ms(15000));
}

class Reachability : public ::testing::Test {
protected:
  void SetUp() override {
    auto route = [this](int status) {
      // The status is captured by value, since the outer call has long returned when a request
      // arrives.
      return [this, status](const httplib::Request &req, httplib::Response &res) {
        requests++;
        agent = req.get_header_value("User-Agent");
        res.status = status;
        res.set_content("body", "text/plain");
      };
    };
    srv.server.Get("/ok", route(200));
    srv.server.Get("/missing", route(404));
    srv.server.Get("/down", route(503));
    srv.server.Get("/moved", [this](const httplib::Request &, httplib::Response &res) {
      requests++;
      res.set_redirect("/ok", 301);
    });
    srv.start();
  }
  molvarin::testing::LoopbackServer srv;
  std::atomic<int> requests{0};
  std::string agent;
};

TEST_F(Reachability, OnlyAFinalSuccessCounts) {
  EXPECT_TRUE(check_web_url_reachable("  " + srv.url("/moved") + "\t", 6000));
  // One request for the redirect and one for its target, so the redirect was followed. The agent
  // below was recorded by the target's handler.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(agent, "MolvarinLauncher/26");
  EXPECT_FALSE(check_web_url_reachable(srv.url("/missing"), std::nullopt));
  EXPECT_FALSE(check_web_url_reachable(srv.url("/down"), std::nullopt));
}

TEST_F(Reachability, MalformedAddressesAreFalseWithoutARequest) {
  for (const char *url : {"", "   ", "not an address", "http://", "127.0.0.1/ok"})
    EXPECT_FALSE(check_web_url_reachable(url, 1000)) << url;
  EXPECT_EQ(requests, 0);
}

TEST(ReachabilitySilent, FalseWhenTheLimitExpires) {
  // Accepts connections (through the backlog) but never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system pick a free one, and getsockname reads it back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  // The limit of 500 is raised to 1000 ms, so this takes about a second.
  EXPECT_FALSE(check_web_url_reachable("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", 500));
  ::close(fd);
}

} // namespace
} // namespace molvarin::online
