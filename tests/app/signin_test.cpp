#include <gtest/gtest.h>

#include "app/auth_window.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::app {
namespace {

TEST(AuthUrl, OnlyAbsoluteAddressesPass) {
  const struct {
    const char *url;
    bool ok;
    const char *text; // the normalised address, or the parser's error
  } cases[] = {
      {"https://login.example.com/device?code=AB12", true, "https://login.example.com/device?code=AB12"},
      {"https://example.com", true, "https://example.com/"},
      {"example.com/path", false, "Bad scheme"},
      {"", false, "Bad scheme"},
      {"http://[::1", false, "Bad IPv6 address"},
      {"https://exa mple.com/", false, "Bad hostname"},
      {"https://example.com:99999/", false, "Port number was not a decimal number between 0 and 65535"},
  };
  for (const auto &c : cases) {
    auto r = parse_absolute_url(c.url);
    ASSERT_EQ(r.ok(), c.ok) << c.url;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.text) << c.url;
  }
}

TEST(AuthWindow, ModesHaveTheirTitleAndSize) {
  auto ms = auth_window_request("https://a/", false, "main");
  EXPECT_EQ(ms.label, "auth-window");
  EXPECT_EQ(ms.title, "Microsoft Authentication");
  EXPECT_EQ(ms.width, 800);
  EXPECT_EQ(ms.height, 600);
  EXPECT_EQ(ms.parent, "main");
  auto web = auth_window_request("https://a/", true, std::nullopt);
  EXPECT_EQ(web.title, "Web App Authentication");
  EXPECT_EQ(web.width, 500);
  EXPECT_EQ(web.height, 800);
  EXPECT_EQ(web.parent, std::nullopt);
}

class SignIn : public testing::TempAppData {};

bool is_host_or_event(const json &l) { return l.contains("host") || l.contains("event"); }

// The headless host has no windows: it prints what it was asked to open or close.
TEST_F(SignIn, AuthWindowRequestsThroughTheHost) {
  testing::HeadlessSession s;
  auto opened = s.request("open_auth_window", {{"url", "https://login.example.com/x"}});
  EXPECT_EQ(opened["value"], nullptr);
  auto replaced = s.request("open_auth_window", {{"url", "https://webapp.example.com/link"}, {"mobileMode", true}});
  EXPECT_EQ(replaced["value"], nullptr);
  auto bad = s.request("open_auth_window", {{"url", "not an address"}, {"mobileMode", false}});
  EXPECT_EQ(bad["error"], "Bad scheme");
  auto closed = s.request("close_auth_window");
  EXPECT_EQ(closed["value"], nullptr);

  std::vector<json> seen;
  for (const auto &l : s.lines())
    if (is_host_or_event(l)) seen.push_back(l);
  const std::vector<json> expected = {
      {{"host", "open_window"},
       {"label", "auth-window"},
       {"url", "https://login.example.com/x"},
       {"title", "Microsoft Authentication"},
       {"width", 800},
       {"height", 600},
       {"parent", nullptr}},
      // The second open first closes the window that is there.
      {{"host", "close_window"}, {"label", "auth-window"}},
      {{"event", "auth-window-closed"}, {"payload", nullptr}},
      {{"host", "open_window"},
       {"label", "auth-window"},
       {"url", "https://webapp.example.com/link"},
       {"title", "Web App Authentication"},
       {"width", 500},
       {"height", 800},
       {"parent", nullptr}},
      // A bad address still closes the open window, and opens none.
      {{"host", "close_window"}, {"label", "auth-window"}},
      {{"event", "auth-window-closed"}, {"payload", nullptr}},
      // Closing with no window open still tells the pages.
      {{"event", "auth-window-closed"}, {"payload", nullptr}},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(s.finish(), 0);
}

TEST_F(SignIn, CheckLoginIsRetired) {
  auto r = testing::invoke("check_login", {{"deviceCode", "ABC"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Deprecated: Use Sidecar Login");
  r = testing::invoke("check_login");
  EXPECT_EQ(r.err, "invalid args `deviceCode` for command `check_login`: command check_login missing required key "
                   "deviceCode");
}

} // namespace
} // namespace molvarin::app
