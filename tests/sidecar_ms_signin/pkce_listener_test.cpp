#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "ms_signin/listener.hpp"
#include "ms_signin/pkce.hpp"
#include "net/net.hpp"

namespace molvarin::signin {
namespace {

using namespace std::chrono_literals;

// A known verifier and its challenge pin down the whole conversion: SHA-256 gives 32 bytes, which
// base64url without padding turns into 43 characters. Padding, the ordinary base64 alphabet or a
// hex digest would all fail here.
TEST(Pkce, Rfc7636AppendixBVector) {
  EXPECT_EQ(code_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The bounds are those PKCE sets for a verifier, 43 to 128 characters from the unreserved set. The
// set of seen values drops duplicates, so a size of 50 after 50 rounds means that none repeated.
TEST(Pkce, VerifiersAreLongUnreservedAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    std::string v = make_code_verifier();
    ASSERT_GE(v.size(), 43u);
    ASSERT_LE(v.size(), 128u);
    EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"), v.npos) << v;
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 50u);
}

struct Url {
  std::string host_port;
  int port;
};
Url split(const std::string &uri) {
  // http://127.0.0.1:PORT/
  std::string rest = uri.substr(std::string("http://").size());
  std::string hp = rest.substr(0, rest.find('/'));
  return {hp, std::stoi(hp.substr(hp.find(':') + 1))};
}

TEST(RedirectListener, IgnoresStrangersAcceptsOneRedirectThenCloses) {
  auto l = RedirectListener::open("st4te");
  ASSERT_TRUE(l.ok()) << l.error();
  auto &listener = **l;
  const std::string uri = listener.redirect_uri();
  ASSERT_EQ(uri.rfind("http://127.0.0.1:", 0), 0u) << uri;
  ASSERT_EQ(uri.back(), '/');
  // wait() blocks until the redirect comes, so it needs its own thread while this one sends the
  // requests.
  auto waiter = std::async(std::launch::async, [&] { return listener.wait(10s); });

  httplib::Client cli("127.0.0.1", split(uri).port);
  // Each address misses in a different way: a foreign path, a wrong state, no state, the right
  // values on another path, and the right state with neither code nor error.
  for (const char *strange :
       {"/favicon.ico", "/?code=c&state=wrong", "/?code=c", "/other?code=c&state=st4te", "/?state=st4te"}) {
    auto r = cli.Get(strange);
    ASSERT_TRUE(r) << strange;
    EXPECT_EQ(r->status, 404) << strange;
  }
  // The waiter must still be running after the five refusals; a ready future would mean that one
  // of them had been taken for the redirect.
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout) << "a stranger ended the wait";

  auto ok = cli.Get("/?code=the-code&state=st4te");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->body.find("閉じて"), std::string::npos);
  ASSERT_EQ(waiter.get(), WaitEnd::Redirected);
  EXPECT_EQ(listener.redirect().code, "the-code");
  EXPECT_TRUE(listener.redirect().error.empty());

  httplib::Client again("127.0.0.1", split(uri).port);
  // Keeps the check short if the connection attempt hangs rather than being refused.
  again.set_connection_timeout(1);
  auto closed = again.Get("/?code=the-code&state=st4te");
  EXPECT_FALSE(closed) << "the listener still answers after the redirect";
}

TEST(RedirectListener, ErrorRedirectAndTimeoutAndCancel) {
  {
    auto l = RedirectListener::open("s");
    ASSERT_TRUE(l.ok());
    auto waiter = std::async(std::launch::async, [&] { return (*l)->wait(10s); });
    httplib::Client cli("127.0.0.1", split((*l)->redirect_uri()).port);
    auto r = cli.Get("/?error=access_denied&error_description=no&state=s");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // A declined sign-in never reads as a finished one.
    EXPECT_NE(r->body.find("キャンセルされました"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("終わりました"), std::string::npos) << r->body;
    ASSERT_EQ(waiter.get(), WaitEnd::Redirected);
    EXPECT_EQ((*l)->redirect().error, "access_denied");
    EXPECT_EQ((*l)->redirect().error_description, "no");
  }
  {
    auto l = RedirectListener::open("s");
    ASSERT_TRUE(l.ok());
    EXPECT_EQ((*l)->wait(150ms), WaitEnd::TimedOut);
  }
  {
    auto l = RedirectListener::open("s");
    ASSERT_TRUE(l.ok());
    auto waiter = std::async(std::launch::async, [&] { return (*l)->wait(10s); });
    std::this_thread::sleep_for(50ms);
    (*l)->cancel();
    EXPECT_EQ(waiter.get(), WaitEnd::Cancelled);
  }
  {
    // The browser comes back after the launcher's cancel, before the listener has closed.
    auto l = RedirectListener::open("s");
    ASSERT_TRUE(l.ok());
    (*l)->cancel();
    httplib::Client cli("127.0.0.1", split((*l)->redirect_uri()).port);
    auto r = cli.Get("/?code=c&state=s");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("キャンセルされました"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("終わりました"), std::string::npos) << r->body;
    EXPECT_EQ((*l)->wait(10s), WaitEnd::Cancelled);
  }
}

// A raw loopback connection to the listener; an empty stream when it refuses.
net::TcpStream connect_to(int port) {
  auto addr = net::resolve("127.0.0.1", static_cast<uint16_t>(port));
  if (!addr.ok() || addr->empty()) return {};
  auto stream = net::TcpStream::connect(addr->front(), 10s);
  return stream.ok() ? std::move(*stream) : net::TcpStream();
}

// Everything the peer sends until it closes (or the read fails).
std::string read_to_end(net::TcpStream &s) {
  std::string all;
  for (;;) {
    auto byte = s.read_exact(1);
    if (!byte.ok()) return all;
    all += *byte;
  }
}

TEST(RedirectListener, SlowAndSilentConnectionsDoNotHoldUpTheRedirect) {
  auto l = RedirectListener::open("st4te");
  ASSERT_TRUE(l.ok()) << l.error();
  int port = split((*l)->redirect_uri()).port;
  auto waiter = std::async(std::launch::async, [&] { return (*l)->wait(120s); });

  // More silent connections than the listener keeps at once, then forty that
  // send one header byte every two seconds for as long as the test lasts.
  std::vector<net::TcpStream> trickling, silent;
  for (int i = 0; i < 100; i++)
    silent.push_back(connect_to(port));
  for (int i = 0; i < 40; i++)
    trickling.push_back(connect_to(port));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "GET /?code=x&state=st4te HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (size_t at = 0; !done; at = (at + 1) % head.size()) {
      for (auto &c : trickling)
        (void)c.write_all(std::string_view(head).substr(at, 1));
      for (int i = 0; i < 20 && !done; i++)
        std::this_thread::sleep_for(100ms);
    }
  });

  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(30, 0);
  auto ok = cli.Get("/?code=the-code&state=st4te");
  ASSERT_TRUE(ok) << "the redirect was held up";
  EXPECT_EQ(ok->status, 200);
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), WaitEnd::Redirected);
  EXPECT_EQ((*l)->redirect().code, "the-code");
  done = true;
  trickle.join();
}

TEST(RedirectListener, AConnectionGetsADeadlineForItsRequest) {
  auto l = RedirectListener::open("s");
  ASSERT_TRUE(l.ok()) << l.error();
  auto c = connect_to(split((*l)->redirect_uri()).port);
  // The test's own limit: the reader below gives up then.
  c.set_deadline(std::chrono::steady_clock::now() + 45s);
  ASSERT_TRUE(c.write_all("G").ok());
  // A byte every half second never finishes a request; the listener ends it
  // (well before this test's own limit) instead of waiting for good.
  std::atomic<bool> ended{false};
  std::string answer;
  std::thread reader([&] {
    answer = read_to_end(c);
    ended = true;
  });
  for (int i = 0; i < 60 && !ended; i++) {
    std::this_thread::sleep_for(500ms);
    if (!ended) (void)c.write_all("G");
  }
  EXPECT_TRUE(ended);
  reader.join();
  EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
}

TEST(RedirectListener, ReadsTheRedirectsParametersAsFormEncoded) {
  auto l = RedirectListener::open("a b/c");
  ASSERT_TRUE(l.ok()) << l.error();
  auto waiter = std::async(std::launch::async, [&] { return (*l)->wait(10s); });
  auto c = connect_to(split((*l)->redirect_uri()).port);
  // Sent as written: a repeated name counts once, first value; "%zz" stays as it is.
  const std::string request = "GET /?error=x%2By+z&state=a+b%2Fc&error_description=50%zz&error=second HTTP/1.1\r\n"
                              "Host: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(c.write_all(request).ok());
  std::string answer = read_to_end(c);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos) << answer;
  ASSERT_EQ(waiter.get(), WaitEnd::Redirected);
  EXPECT_EQ((*l)->redirect().error, "x+y z");
  EXPECT_EQ((*l)->redirect().error_description, "50%zz");
  EXPECT_EQ((*l)->redirect().code, "");
}

} // namespace
} // namespace molvarin::signin
