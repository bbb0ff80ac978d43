/*
 * Checks the rules that decide, from strings alone, which page file answers a request and how
 * addresses, paths and header values are classed. Each test walks a table of inputs with expected
 * answers and prints the input that fails, so a new case is one more row. No window or disk is
 * needed: the one rule that asks about files gets a lookup in a fixed set. The tests share no
 * state and can run in any order.
 */
#include "gtk/page_rules.hpp"

#include <gtest/gtest.h>

#include <set>

#include "net/http.hpp"

namespace molvarin::gtk {
namespace {

// A path without a file falls back to index.html when it looks like a page route
// (/settings/general), but a missing asset such as /assets/missing.js is NotFound, so a script
// request is not answered with HTML. /assets/%2e%2e/x has no extension and would pass for a route;
// NotFound there shows that ".." is also refused in its encoded form.
TEST(PageRules, ResolvesFilesRoutesAndMissingAssets) {
  const std::set<std::string> files = {"index.html", "assets/app.js", "assets/a b.css", "favicon.ico"};
  // The names have no leading slash, query or escapes, so a path must be stripped and decoded
  // before the lookup: /assets/a%20b.css is found as "assets/a b.css".
  auto exists = [&](const std::string &f) { return files.count(f) > 0; };
  struct Case {
    std::string path;
    PageAnswer::Kind kind;
    std::string file;
  };
  const Case cases[] = {
      {"/", PageAnswer::File, "index.html"},
      {"", PageAnswer::File, "index.html"},
      {"/index.html", PageAnswer::File, "index.html"},
      {"/assets/app.js", PageAnswer::File, "assets/app.js"},
      {"/assets/app.js?v=2", PageAnswer::File, "assets/app.js"},
      {"/assets/a%20b.css", PageAnswer::File, "assets/a b.css"},
      {"//assets//app.js", PageAnswer::File, "assets/app.js"},
      {"/favicon.ico", PageAnswer::File, "favicon.ico"},
      {"/settings", PageAnswer::File, "index.html"},
      {"/settings/general", PageAnswer::File, "index.html"},
      {"/assets/", PageAnswer::File, "index.html"},
      {"/assets/missing.js", PageAnswer::NotFound, ""},
      {"/logo.png", PageAnswer::NotFound, ""},
      {"/../etc/passwd", PageAnswer::NotFound, ""},
      {"/assets/%2e%2e/x", PageAnswer::NotFound, ""},
      {"/bad%zz", PageAnswer::NotFound, ""},
      {"/nul%00.js", PageAnswer::NotFound, ""},
  };
  for (const auto &c : cases) {
    PageAnswer a = resolve_page(c.path, exists);
    EXPECT_EQ(a.kind, c.kind) << c.path;
    // Compared for NotFound too: the file name must then be empty.
    EXPECT_EQ(a.file, c.file) << c.path;
  }
}

// The extension is matched without regard to case and taken from the last path segment only: the
// dot in dir.v1/noext does not count.
TEST(PageRules, MimeTypesByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "text/html"},
      {"assets/m.js", "text/javascript"},
      {"assets/m.MJS", "text/javascript"},
      {"s.css", "text/css"},
      {"d.json", "application/json"},
      {"i.svg", "image/svg+xml"},
      {"f.woff2", "font/woff2"},
      {"w.wasm", "application/wasm"},
      {"p.png", "image/png"},
      {"noext", "application/octet-stream"},
      {"dir.v1/noext", "application/octet-stream"},
      {"x.unknown", "application/octet-stream"},
  };
  for (const auto &[file, mime] : cases)
    EXPECT_EQ(mime_type_for(file), mime) << file;
}

// External is wider than web: mailto and tel are external but not web, while file, javascript,
// data and ftp fall in no class. The host must match whole, so app.evil and application are not
// the own page.
TEST(PageRules, AddressClasses) {
  const std::tuple<std::string, bool, bool, bool> cases[] = {
      // url, own page, external, web
      {"molvarin://app/index.html", true, false, false},
      {"molvarin://app", true, false, false},
      {"MOLVARIN://APP/x", true, false, false},
      {"molvarin://application/x", false, false, false},
      {"molvarin://app.evil/x", false, false, false},
      {"https://molvarin.net/news", false, true, true},
      {"HTTP://127.0.0.1:8080/", false, true, true},
      {"mailto:team@example.com", false, true, false},
      {"tel:+81-3-0000", false, true, false},
      {"file:///etc/passwd", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"data:text/html,x", false, false, false},
      {"ftp://example.com/", false, false, false},
      {"", false, false, false},
  };
  for (const auto &[url, own, external, web] : cases) {
    EXPECT_EQ(is_own_page(url), own) << url;
    EXPECT_EQ(is_external_address(url), external) << url;
    EXPECT_EQ(http::is_web_address(url), web) << url;
  }
}

// A colon alone does not make a scheme: /srv/a:b stays local. The NUL row passes its length, 6,
// because the bare literal would end at the NUL and test plain "/tmp".
TEST(PageRules, LocalPathsHaveNoScheme) {
  const std::pair<std::string, bool> cases[] = {
      {"/home/player/.config/MolvarinLauncher/instances/stable", true},
      {".", true},
      {"/srv/a:b", true},
      {"file:///home/player", false},
      {"https://example.com", false},
      {"javascript:alert(1)", false},
      {"", false},
      {std::string("/tmp\0x", 6), false},
      {"/tmp/a\nb", false},
  };
  for (const auto &[text, local] : cases)
    EXPECT_EQ(is_local_path(text), local) << text;
}

TEST(PageRules, CorsPatternsListWholeHosts) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://storage.molvarin.net", "https://storage.molvarin.net/*"},
      {"http://127.0.0.1:43117/storage", "http://127.0.0.1/*"},
      {"https://User@App.Example.com:8443/a?b", "https://app.example.com/*"},
      {"http://[::1]:8080/x", "http://[::1]/*"},
      {"play.molvarin.net", std::nullopt},
      {"ftp://files.example.com", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto &[url, pattern] : cases)
    EXPECT_EQ(cors_pattern(url), pattern) << url;
}

// The path must be /browser as a whole segment; a query, fragment or trailing slash may follow,
// but /browser inside another page's query does not count.
TEST(PageRules, BrowserPageAndAttachments) {
  const std::pair<std::string, bool> pages[] = {
      {"molvarin://app/browser", true},         {"molvarin://app/browser?url=https%3A%2F%2Fexample.com", true},
      {"molvarin://app/browser/?url=x", true},  {"molvarin://app/browser#top", true},
      {"molvarin://app/browsers?url=x", false}, {"molvarin://app/?next=/browser", false},
      {"molvarin://app/settings", false},       {"https://example.com/browser", false},
      {"molvarin://apps/browser", false},
  };
  for (const auto &[url, browser] : pages)
    EXPECT_EQ(is_browser_page(url), browser) << url;
  // Only the token before the first semicolon decides, trimmed and in any case, so an inline file
  // named "attachment" stays inline.
  const std::pair<std::string, bool> dispositions[] = {
      {"attachment", true},   {"attachment; filename=\"x.txt\"", true},   {"  Attachment ;filename*=UTF-8''x", true},
      {"inline", false},      {"inline; filename=\"attachment\"", false}, {"", false},
      {"attachments", false},
  };
  for (const auto &[value, attachment] : dispositions)
    EXPECT_EQ(is_attachment(value), attachment) << value;
}

} // namespace
} // namespace molvarin::gtk
