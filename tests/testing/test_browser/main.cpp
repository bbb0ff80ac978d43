// A stand-in for the player's browser in tests, named by BROWSER: it gets the
// address as its one argument. MOLVARIN_TEST_BROWSER_RECORD names a file it
// appends its arguments to, one a line, before anything else. What it then
// does is chosen by MOLVARIN_TEST_BROWSER:
//   (unset) or "fetch"  loads the address, following redirects;
//   "open"              loads the address only, not where it redirects to;
//   "click"             loads it, then follows the page's approve link (the
//                       demo sign-in page's one-click consent);
//   "none"              nothing more.
// Exit code 0 when it did that, 1 otherwise (the reason on standard error).
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "net/http.hpp"
#include "support/files/fs.hpp"
#include "support/system/system.hpp"

namespace {

using namespace molvarin;

Result<http::Response> load(const std::string &url, bool follow = true) {
  http::Request req;
  req.url = url;
  req.follow_redirects = follow;
  req.timeout = std::chrono::seconds(60);
  return http::send(req);
}

// "http://host:port" of an absolute address.
std::string origin(const std::string &url) {
  size_t host = url.find("://");
  if (host == std::string::npos) return url;
  size_t path = url.find('/', host + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

int fail(const std::string &why) {
  std::fprintf(stderr, "test-browser: %s\n", why.c_str());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto record = platform::env_utf8("MOLVARIN_TEST_BROWSER_RECORD")) {
    std::string lines;
    for (const auto &a : args)
      lines += a + "\n";
    if (auto written = fs::append_file(fs::path_from_utf8(*record), lines); !written.ok()) return fail(written.error());
  }
  std::string mode = platform::env_utf8("MOLVARIN_TEST_BROWSER").value_or("fetch");
  if (mode == "none") return 0;
  if (args.size() != 1) return fail("expected one address");
  auto page = load(args[0], mode != "open");
  if (!page.ok()) return fail(page.error());
  if (mode == "fetch" || mode == "open") return 0;
  if (mode != "click") return fail("unknown MOLVARIN_TEST_BROWSER " + mode);
  std::smatch link;
  static const std::regex approve(R"re(id="?approve"? href="([^"]*)")re");
  if (!std::regex_search(page->body, link, approve)) return fail("no approve link on " + page->final_url);
  std::string target = link[1].str();
  if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0)
    target = origin(page->final_url.empty() ? args[0] : page->final_url) + target;
  auto followed = load(target);
  return followed.ok() ? 0 : fail(followed.error());
}
