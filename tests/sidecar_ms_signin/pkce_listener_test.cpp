#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <set>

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
}

} // namespace
} // namespace molvarin::signin
