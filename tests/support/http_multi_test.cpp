/*
 * Drives Parallel against a loopback server, where a transfer is started under a key chosen by the
 * caller, hands its body to a sink and comes back from poll() as a Done. One test keeps an
 * instance of two slots full and measures how many handlers overlap; the other starts a transfer
 * for each way of failing and compares the reported failure. Routes are registered before the
 * server starts, and the counters shared with its handlers are atomic.
 */
#include "net/http_multi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "testing/loopback_server.hpp"

namespace molvarin::http {
namespace {

using molvarin::testing::LoopbackServer;
using namespace std::chrono_literals;

// Runs every transfer of p to its end.
std::map<uint64_t, Parallel::Done> drain(Parallel &p) {
  // At 20 ms a poll, 3000 polls come to about a minute, so a transfer that never ends shows up as
  // a missing key in the caller's size check and not as a hanging test.
  std::map<uint64_t, Parallel::Done> out;
  for (int i = 0; i < 3000 && p.running() > 0; i++)
    for (auto &d : p.poll(20ms))
      out.emplace(d.key, std::move(d));
  return out;
}

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

TEST(Parallel, RunsNoMoreThanItsLimitAtOnce) {
  LoopbackServer srv;
  std::atomic<int> now{0}, most{0};
  srv.server.Get(R"(/f/(\d+))", [&](const httplib::Request &req, httplib::Response &res) {
    int n = ++now;
    // When the exchange fails, seen is reloaded, so the loop ends once another handler has stored
    // a peak of at least n.
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {}
    // Holding the request for 30 ms makes neighbours overlap; with instant replies the peak could
    // stay at 1.
    std::this_thread::sleep_for(30ms);
    --now;
    res.set_content("body " + std::string(req.matches[1]), "text/plain");
  });
  srv.start();
  Parallel p(2);
  std::map<uint64_t, std::string> bodies;
  std::map<uint64_t, Parallel::Done> done;
  uint64_t next = 0;
  bool refused_when_full = false;
  while (next < 6 || p.running() > 0) {
    while (next < 6 && p.room() > 0) {
      uint64_t key = next++;
      ASSERT_TRUE(p.start(key, get(srv.url("/f/" + std::to_string(key))), [&bodies, key](std::string_view c) {
                     bodies[key] += c;
                     return true;
                   }).ok());
    }
    if (p.room() == 0) {
      // The refused key must not come back from poll() either: done has to hold exactly six
      // entries at the end.
      EXPECT_FALSE(p.start(99, get(srv.url("/f/99")), [](std::string_view) { return true; }).ok());
      refused_when_full = true;
    }
    for (auto &d : p.poll(20ms))
      done.emplace(d.key, std::move(d));
  }
  EXPECT_TRUE(refused_when_full);
  // More than 2 would break the limit, and 1 would mean that the transfers ran one after another.
  EXPECT_EQ(most.load(), 2);
  ASSERT_EQ(done.size(), 6u);
  for (uint64_t k = 0; k < 6; k++) {
    ASSERT_TRUE(done[k].result.ok()) << done[k].result.error();
    EXPECT_EQ(done[k].result->status, 200);
    EXPECT_EQ(bodies[k], "body " + std::to_string(k));
    EXPECT_EQ(done[k].received, bodies[k].size());
  }
}

// The same policy as a single request: web schemes only (also after a
// redirect), the size cap, and a sink that gives up.
TEST(Parallel, FailuresAreTold) {
  LoopbackServer srv;
  srv.server.Get("/to-file",
                 [](const httplib::Request &, httplib::Response &res) { res.set_redirect("file:///nonexistent/x"); });
  srv.server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
    res.set_content(std::string(100000, 'b'), "application/octet-stream");
  });
  srv.server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
    res.status = 404;
    res.set_content("no", "text/plain");
  });
  srv.start();
  struct Case {
    const char *what;
    std::string url;
    std::optional<uint64_t> max_body;
    bool sink_ok;
    Failure failure;
    // A 404 counts as success here: the transfer worked, and the status tells the rest.
    long status; // when the call succeeds
  } cases[] = {
      {"redirect to a file", srv.url("/to-file"), {}, true, Failure::Scheme, 0},
      {"not a web address", "file:///nonexistent/x", {}, true, Failure::Scheme, 0},
      {"longer than allowed", srv.url("/big"), 1000, true, Failure::TooLong, 0},
      {"sink gives up", srv.url("/big"), {}, false, Failure::Write, 0},
      {"refused connection", "http://127.0.0.1:1/x", {}, true, Failure::Transport, 0},
      {"error page", srv.url("/missing"), {}, true, Failure::None, 404},
  };
  // Eight slots take all six cases without a poll in between.
  Parallel p(8);
  uint64_t key = 0;
  for (const auto &c : cases) {
    Request r = get(c.url);
    r.max_body = c.max_body;
    bool ok = c.sink_ok;
    ASSERT_TRUE(p.start(key++, r, [ok](std::string_view) { return ok; }).ok()) << c.what;
  }
  auto done = drain(p);
  ASSERT_EQ(done.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.what);
    // Keys were given out in table order, so key i belongs to cases[i].
    const auto &d = done[i];
    EXPECT_EQ(d.failure, c.failure) << (d.result.ok() ? std::string("ok") : d.result.error());
    EXPECT_EQ(d.result.ok(), c.failure == Failure::None);
    if (d.result.ok()) { EXPECT_EQ(d.result->status, c.status); }
  }
  // Index 2 is the "longer than allowed" row, so this line depends on the order of the table.
  EXPECT_NE(done[2].result.error().find("longer than 1000 bytes"), std::string::npos) << done[2].result.error();
}

} // namespace
} // namespace molvarin::http
