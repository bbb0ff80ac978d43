/*
 * Checks how the launcher decides whether a web address can be reached. The first test covers the
 * rules that need no network: which texts are absolute addresses with a host, and how a requested
 * time limit is bounded. The others run the whole check against loopback servers that succeed,
 * fail, redirect or stay silent, and the fixture's request counter shows how many requests were
 * made.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "online/reachability.hpp"
#include "testing/loopback_server.hpp"
#include "testing/silent_server.hpp"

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
  // No limit means 6000 ms; a given one is kept within 1000 to 15000, so 500 becomes 1000, 1001
  // stays and 60000 becomes 15000.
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
      // The status is captured by value because the handler outlives this call of route.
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
  // One request for /moved and one for /ok: the redirect was followed, and the result is that of
  // the last reply.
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
  molvarin::testing::SilentServer silent;
  EXPECT_FALSE(check_web_url_reachable(silent.base() + "/", 500));
}

} // namespace
} // namespace molvarin::online
