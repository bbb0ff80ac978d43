#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "ms_signin/listener.hpp"
#include "ms_signin/pkce.hpp"

namespace molvarin::signin {
namespace {

using namespace std::chrono_literals;

TEST(Pkce, Rfc7636AppendixBVector) {
  EXPECT_EQ(code_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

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
  auto waiter = std::async(std::launch::async, [&] { return listener.wait(10s); });

  httplib::Client cli("127.0.0.1", split(uri).port);
  for (const char *strange :
       {"/favicon.ico", "/?code=c&state=wrong", "/?code=c", "/other?code=c&state=st4te", "/?state=st4te"}) {
    auto r = cli.Get(strange);
    ASSERT_TRUE(r) << strange;
    EXPECT_EQ(r->status, 404) << strange;
  }
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout) << "a stranger ended the wait";

  auto ok = cli.Get("/?code=the-code&state=st4te");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->body.find("閉じて"), std::string::npos);
  ASSERT_EQ(waiter.get(), WaitEnd::Redirected);
  EXPECT_EQ(listener.redirect().code, "the-code");
  EXPECT_TRUE(listener.redirect().error.empty());

  httplib::Client again("127.0.0.1", split(uri).port);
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

// A raw loopback connection to the listener.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(RedirectListener, SlowAndSilentConnectionsDoNotHoldUpTheRedirect) {
  auto l = RedirectListener::open("st4te");
  ASSERT_TRUE(l.ok()) << l.error();
  int port = split((*l)->redirect_uri()).port;
  auto waiter = std::async(std::launch::async, [&] { return (*l)->wait(120s); });

  // More silent connections than the listener keeps at once, then forty that
  // send one header byte every two seconds for as long as the test lasts.
  std::vector<int> trickling, silent;
  for (int i = 0; i < 100; i++)
    silent.push_back(connect_to(port));
  for (int i = 0; i < 40; i++)
    trickling.push_back(connect_to(port));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "GET /?code=x&state=st4te HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (size_t at = 0; !done; at = (at + 1) % head.size()) {
      for (int fd : trickling)
        (void)::send(fd, head.data() + at, 1, MSG_NOSIGNAL);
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
  for (int fd : trickling)
    ::close(fd);
  for (int fd : silent)
    ::close(fd);
}

TEST(RedirectListener, AConnectionGetsADeadlineForItsRequest) {
  auto l = RedirectListener::open("s");
  ASSERT_TRUE(l.ok()) << l.error();
  int fd = connect_to(split((*l)->redirect_uri()).port);
  ASSERT_GE(fd, 0);
  // A byte every half second never finishes a request; the listener ends it
  // (well before this test's own limit) instead of waiting for good.
  std::string answer;
  bool ended = false;
  for (int i = 0; i < 60 && !ended; i++) {
    char buf[512];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        answer.append(buf, static_cast<size_t>(n));
        continue;
      }
      ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (ended) break;
    (void)::send(fd, "G", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(500ms);
  }
  ::close(fd);
  EXPECT_TRUE(ended);
  EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
}

TEST(RedirectListener, ReadsTheRedirectsParametersAsFormEncoded) {
  auto l = RedirectListener::open("a b/c");
  ASSERT_TRUE(l.ok()) << l.error();
  auto waiter = std::async(std::launch::async, [&] { return (*l)->wait(10s); });
  int fd = connect_to(split((*l)->redirect_uri()).port);
  ASSERT_GE(fd, 0);
  // Sent as written: a repeated name counts once, first value; "%zz" stays as it is.
  const std::string request = "GET /?error=x%2By+z&state=a+b%2Fc&error_description=50%zz&error=second HTTP/1.1\r\n"
                              "Host: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos) << answer;
  ASSERT_EQ(waiter.get(), WaitEnd::Redirected);
  EXPECT_EQ((*l)->redirect().error, "x+y z");
  EXPECT_EQ((*l)->redirect().error_description, "50%zz");
  EXPECT_EQ((*l)->redirect().code, "");
}

} // namespace
} // namespace molvarin::signin
