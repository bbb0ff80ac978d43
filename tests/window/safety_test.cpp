// The window's edges against hostile outside pages, in the real window: no
// view saves or deletes a file in the player's folders, and a folder the page
// names is opened exactly as it was checked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"
#include "webdriver.hpp"

namespace molvarin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char *kVictim = "victim.txt";

// Files a download would replace or delete, and everything else in their folders.
class Victims {
public:
  explicit Victims(const fs::path &home) : home_(home) {
    for (const fs::path &dir : {home, home / "Downloads", home / "xdg-downloads"}) {
      fs::create_directories(dir);
      write_text(dir / kVictim, "the player's own " + dir.filename().string() + "\n");
    }
    before_ = listing();
  }
  // Every file where a download could land, with its bytes.
  std::map<std::string, std::string> listing() const {
    std::map<std::string, std::string> out;
    for (const fs::path &dir : {home_, home_ / "Downloads", home_ / "xdg-downloads"})
      for (const auto &e : fs::directory_iterator(dir))
        if (!e.is_directory()) out[fs::relative(e.path(), home_).string()] = read_text(e.path());
    return out;
  }
  const std::map<std::string, std::string> &before() const { return before_; }

private:
  fs::path home_;
  std::map<std::string, std::string> before_;
};

// Hostile pages: a save-as reply, a type no view shows, and a page that starts
// a script download of its own.
struct HostileServer {
  HostileServer() {
    server.server.Get("/attach", [this](const httplib::Request &, httplib::Response &res) {
      hits++;
      res.set_header("Content-Disposition", std::string("attachment; filename=\"") + kVictim + "\"");
      res.set_content("written by a web page\n", "text/html");
    });
    server.server.Get("/files/victim.txt", [this](const httplib::Request &, httplib::Response &res) {
      hits++;
      res.set_content("written by a web page\n", "application/octet-stream");
    });
    server.server.Get("/frame.html",
                      [this](const httplib::Request &, httplib::Response &res) {
                        hits++;
                        res.set_content(std::string(R"(<!doctype html><title>hostile</title>
<iframe src="/attach"></iframe><iframe src="/files/victim.txt"></iframe>
<script>
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['written by a script\n']));
a.download = ')") + kVictim + R"(';
document.body.append(a);
a.click();
</script>)",
                                        "text/html");
                      });
    base = server.start();
  }
  // Waits until `n` requests have been answered, then a little for WebKit to act on them.
  bool settle(int n) {
    for (int i = 0; i < 150 && hits < n; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return hits >= n;
  }
  LoopbackServer server;
  std::string base;
  std::atomic<int> hits{0};
};

LauncherWindow::Options with_home(const fs::path &home) {
  LauncherWindow::Options options;
  options.prepare = [home](const fs::path &tmp, std::map<std::string, std::string> &env) {
    env["HOME"] = home.string();
    write_text(tmp / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/xdg-downloads\"\n");
  };
  return options;
}

class WindowDownloads : public ::testing::Test {
protected:
  void TearDown() override { fs::remove_all(home_root); }
  fs::path home_root = make_temp_dir("molvarin-home");
  fs::path home = home_root / "player";
  Victims victims{home};
  HostileServer hostile;
};

TEST_F(WindowDownloads, AnOutsideFrameSavesNothing) {
  LauncherWindow w(with_home(home));
  w.wait_loaded();
  // Unsandboxed like the map panel's frame.
  w.driver().execute("const f = document.createElement('iframe'); f.src = arguments[0]; document.body.append(f);",
                     json::array({hostile.base + "/frame.html"}));
  ASSERT_TRUE(hostile.settle(3)) << hostile.hits;
  EXPECT_EQ(victims.listing(), victims.before());
  // Nothing left the launcher either: only the browser page hands such addresses on.
  EXPECT_EQ(w.opened_addresses(), "");
}

TEST_F(WindowDownloads, TheAuthWindowSavesNothing) {
  LauncherWindow w(with_home(home));
  w.wait_loaded();
  for (const std::string page : {"/attach", "/files/victim.txt", "/frame.html"}) {
    int before = hostile.hits;
    json opened = invoke(w.driver(), "open_auth_window", {{"url", hostile.base + page}, {"mobileMode", false}});
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    ASSERT_TRUE(hostile.settle(before + (page == "/frame.html" ? 3 : 1))) << page;
    EXPECT_EQ(victims.listing(), victims.before()) << page;
  }
}

TEST_F(WindowDownloads, TheBrowserPageHandsTheAddressToTheSystemBrowser) {
  LauncherWindow w(with_home(home));
  w.wait_loaded();
  for (const std::string page : {"/attach", "/files/victim.txt"}) {
    std::string address = hostile.base + page;
    w.driver().execute("location.href = 'molvarin://app/browser?url=' + encodeURIComponent(arguments[0]);",
                       json::array({address}));
    EXPECT_TRUE(w.wait_opened(address)) << w.opened_addresses();
    EXPECT_EQ(victims.listing(), victims.before()) << page;
  }
  // A page whose frames download on their own: refused, and only what the player opened goes out.
  std::string frame = hostile.base + "/frame.html";
  w.driver().execute("location.href = 'molvarin://app/browser?url=' + encodeURIComponent(arguments[0]);",
                     json::array({frame}));
  ASSERT_TRUE(hostile.settle(hostile.hits + 3));
  EXPECT_EQ(victims.listing(), victims.before());
  EXPECT_EQ(w.opened_addresses().find(frame), std::string::npos) << w.opened_addresses();
}

TEST(WindowFolders, OpensExactlyTheFolderItChecked) {
  LauncherWindow w({});
  w.wait_loaded();
  // a/link -> b/c; so a/link/.. is b, whose x is a folder, while a/x is a script.
  fs::path root = fs::canonical(make_temp_dir("molvarin-open"));
  fs::create_directories(root / "a");
  fs::create_directories(root / "b" / "c");
  fs::create_directories(root / "b" / "x");
  write_text(root / "a" / "x", "#!/bin/sh\necho ran\n");
  fs::create_directory_symlink(root / "b" / "c", root / "a" / "link");
  json opened = w.driver().execute_async("const [path, done] = arguments; window.molvarin.openExternal(path)"
                                         ".then(() => done('opened'), (e) => done(String(e)));",
                                         json::array({(root / "a" / "link" / ".." / "x").string()}));
  EXPECT_EQ(opened, "opened");
  EXPECT_TRUE(w.wait_opened((root / "b" / "x").string())) << w.opened_addresses();
  EXPECT_EQ(w.opened_addresses().find((root / "a" / "x").string()), std::string::npos) << w.opened_addresses();
  fs::remove_all(root);
}

} // namespace
} // namespace molvarin::testing
