// Opening the sign-in address: which addresses are handed on at all, the
// BROWSER list, and a real program started from it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process/browser.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::platform {
namespace {

using namespace std::chrono_literals;

// Checks the address filter, the splitting of a program list and the batch-file rule as plain
// functions, then the opening of an address as a whole. The BrowserProgram tests put a list in
// BROWSER, call open_in_browser and read what the test browser wrote to a record file in the temp
// folder. That browser runs apart from the test, so a successful return does not mean the record
// is there yet, and the tests poll for it.
TEST(BrowserAddress, OnlyWebAddressesWithAHost) {
  struct Case {
    const char *url;
    bool ok;
  } cases[] = {
      {"https://login.live.com/oauth20_authorize.srf?client_id=x&scope=XboxLive.signin%20offline_access", true},
      {"http://127.0.0.1:43117/ms/authorize?state=s", true},
      {"HTTPS://Login.Live.com/", true},
      {"http://[::1]:8080/", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"calc.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:privacy", false},
      {"\\\\server\\share\\run.exe", false},
      {"https:/login.live.com", false},
      {"https://", false},
      {"http:///path", false},
      {"https://?q", false},
      {"httpsx://login.live.com", false},
      {" https://login.live.com", false},
      {"-https://login.live.com", false},
      {"https://login.live.com/a b", false},
      {"https://login.live.com/\n--new-window", false},
      {"https://login.live.com/\t", false},
      {"", false},
  };
  // EXPECT lets the loop go on after a wrong row, and the printed address tells which row it was.
  for (const auto &c : cases)
    EXPECT_EQ(is_browser_address(c.url), c.ok) << c.url;
}

// The separator is an argument, so both the Windows and the Unix form of a list are checked on
// each system.
TEST(BrowserAddress, ProgramListsKeepTheirOrderAndSkipEmptyEntries) {
  using V = std::vector<std::string>;
  EXPECT_EQ(browser_programs("", ':'), V{});
  EXPECT_EQ(browser_programs(":::", ':'), V{});
  EXPECT_EQ(browser_programs("firefox", ':'), V{"firefox"});
  // Splits into "", "", firefox, "", chromium, "", of which the two names stay, in order. The
  // parentheses keep the macro from taking the comma in the braces as its own.
  EXPECT_EQ(browser_programs("::firefox::chromium:", ':'), (V{"firefox", "chromium"}));
  // A Windows list: the drive letter's colon belongs to the entry.
  EXPECT_EQ(browser_programs("C:\\Browsers\\a.exe;;D:\\b.exe", ';'), (V{"C:\\Browsers\\a.exe", "D:\\b.exe"}));
#ifdef _WIN32
  EXPECT_EQ(path_list_separator(), ';');
#else
  EXPECT_EQ(path_list_separator(), ':');
#endif
}

TEST(BrowserAddress, BatchFilesAreNeverStartedOnWindows) {
  // The ending counts in any letter case, with either kind of slash or no folder at all.
  for (const char *p : {"C:\\Tools\\open.cmd", "open.BAT", "D:/x/open.Cmd"}) {
#ifdef _WIN32
    EXPECT_TRUE(runs_through_a_shell(p)) << p;
#else
    EXPECT_FALSE(runs_through_a_shell(p)) << p;
#endif
  }
  // Only the end of the whole path decides: in C:\open.cmd\firefox the .cmd belongs to a folder,
  // so the entry is not a batch file.
  for (const char *p : {"firefox", "C:\\Program Files\\Mozilla Firefox\\firefox.exe", "C:\\open.cmd\\firefox",
                        "/usr/bin/x-www-browser"})
    EXPECT_FALSE(runs_through_a_shell(p)) << p;
}

class BrowserProgram : public molvarin::testing::TempAppData {
protected:
  std::filesystem::path record() const { return tmp() / "browser-args.txt"; }
  // BROWSER as the player would write it for this system.
  std::string list(const std::vector<std::string> &programs) const {
    std::string out;
    // The separator goes before each entry but the first, so two programs a and b become "a;b" on
    // Windows and "a:b" elsewhere.
    for (const auto &p : programs)
      out += (out.empty() ? "" : std::string(1, path_list_separator())) + p;
    return out;
  }
  // The browser runs on its own: its record is there once a whole line is.
  std::string wait_for_record() const {
    std::string text;
    // 600 rounds of 50 ms wait about 30 s at most. After that the text read so far, perhaps empty,
    // is returned and the caller's comparison fails instead of hanging.
    for (int i = 0; i < 600; i++) {
      if (std::filesystem::exists(record())) text = molvarin::testing::read_text(record());
      if (!text.empty() && text.back() == '\n') break;
      std::this_thread::sleep_for(50ms);
    }
    return text;
  }
  // Nothing creates this path in the test's own folder, so starting it has to fail.
  std::string missing() const { return (tmp() / "no-such-browser").string(); }
};

TEST_F(BrowserProgram, TheFirstProgramThatStartsGetsTheAddressAsItsOneArgument) {
  // Holds an "&" and percent escapes, which must arrive neither split nor decoded.
  const std::string url = "http://127.0.0.1:9/ms/authorize?state=a&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2F";
  molvarin::testing::ScopedEnv mode("MOLVARIN_TEST_BROWSER", "none");
  molvarin::testing::ScopedEnv to("MOLVARIN_TEST_BROWSER_RECORD", record().string());
  // The program that cannot start comes first, so the address only arrives if the second entry is
  // tried.
  molvarin::testing::ScopedEnv browser("BROWSER", list({missing(), MOLVARIN_TEST_BROWSER_EXE}));
  auto opened = open_in_browser(url);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(wait_for_record(), url + "\n");
}

// A batch file in the list is passed over (on Windows without being started:
// cmd.exe would read the address's "&" as the end of a command; elsewhere it
// is no program), and the next entry gets the address.
TEST_F(BrowserProgram, ABatchFileIsPassedOver) {
  const auto batch = tmp() / "open.cmd", ran = tmp() / "batch-ran.txt";
  // If the batch file does run, it leaves a marker file, whose absence is checked at the end.
  molvarin::testing::write_text(batch, "@echo ran > \"" + ran.string() + "\"\r\n");
  molvarin::testing::ScopedEnv mode("MOLVARIN_TEST_BROWSER", "none");
  molvarin::testing::ScopedEnv to("MOLVARIN_TEST_BROWSER_RECORD", record().string());
  molvarin::testing::ScopedEnv browser("BROWSER", list({batch.string(), MOLVARIN_TEST_BROWSER_EXE}));
  const std::string url = "https://login.live.com/oauth20_authorize.srf?a=1&b=2";
  auto opened = open_in_browser(url);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(wait_for_record(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the batch file ran";
}

TEST_F(BrowserProgram, EveryFailureIsNamedWhenNoProgramStarts) {
  const std::string second = (tmp() / "nor-this-one").string();
  molvarin::testing::ScopedEnv browser("BROWSER", list({missing(), second}));
  auto opened = open_in_browser("https://login.live.com/");
  ASSERT_FALSE(opened.ok());
  // The expected error has the form "first: reason; second: reason". The reasons come from the
  // system and are not compared, only the names, the order and the "; " between them.
  EXPECT_NE(opened.error().find(missing() + ": "), std::string::npos) << opened.error();
  EXPECT_NE(opened.error().find("; " + second + ": "), std::string::npos) << opened.error();
}

TEST_F(BrowserProgram, NoProgramIsStartedForAnAddressThatIsNotAWebAddress) {
  molvarin::testing::ScopedEnv mode("MOLVARIN_TEST_BROWSER", "none");
  molvarin::testing::ScopedEnv to("MOLVARIN_TEST_BROWSER_RECORD", record().string());
  molvarin::testing::ScopedEnv browser("BROWSER", MOLVARIN_TEST_BROWSER_EXE);
  for (const char *url : {"file:///etc/passwd", "C:\\Windows\\System32\\calc.exe", "https://a b"}) {
    auto opened = open_in_browser(url);
    ASSERT_FALSE(opened.ok()) << url;
    // The whole error is compared: a failed start would name the program instead, so this shows
    // that the address itself was refused.
    EXPECT_EQ(opened.error(), std::string("not a web address: ") + url);
  }
  // A start that did happen shows: the same browser, then a web address.
  ASSERT_TRUE(open_in_browser("https://login.live.com/").ok());
  EXPECT_EQ(wait_for_record(), "https://login.live.com/\n");
}

} // namespace
} // namespace molvarin::platform
