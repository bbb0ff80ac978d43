/*
 * Checks where the launcher keeps its logs and settings, how a log session starts, how secrets are
 * blanked out of JSON and how a file is moved. The fixture tests work on real files: they lay out
 * a folder state, call the code under test, then read launcher.log and the archive folder back.
 * Each init_launcher_log call may move the previous log aside, so the number and order of calls in
 * a test decide which archive names appear. Passing a fixed time makes those names predictable.
 */
#include "store/log.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/files/fs.hpp"
#include "support/system/system.hpp"
#include "testing/file_modes.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::store {
namespace {

using molvarin::testing::read_text;
using molvarin::testing::ScopedEnv;
using molvarin::testing::write_text;
namespace stdfs = std::filesystem;

class LauncherLog : public molvarin::testing::TempAppData {
protected:
  stdfs::path logs() const { return data_dir() / "logs"; }
  // Sorted because directory_iterator gives no promised order. It throws when the archive folder
  // does not exist, so call this after a start that has created it.
  std::vector<std::string> archive_names() const {
    std::vector<std::string> names;
    for (auto &e : stdfs::directory_iterator(logs() / "archive"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Starting several times with this one instant makes the archive names collide, which is what
  // brings out the counter.
  static clock::SystemTime fixed_time() {
    return clock::SystemTime(std::chrono::seconds(1765700000)); // any instant; names follow it
  }
};

TEST_F(LauncherLog, ResolutionFollowsAppDataThenTheRoamingFolder) {
  EXPECT_EQ(log_base(), appdata() / "MolvarinLauncher");
  EXPECT_EQ(config_dir().value(), appdata() / "MolvarinLauncher");
#ifdef _WIN32
  {
    // The roaming known folder for the logs; the settings need APPDATA.
    ScopedEnv no_appdata("APPDATA", std::nullopt);
    EXPECT_EQ(log_base(), *platform::known_roaming_dir() / "MolvarinLauncher");
    EXPECT_EQ(config_dir().error(), "APPDATA not found");
  }
#else
  {
    ScopedEnv no_appdata("APPDATA", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", (tmp() / "xdg").string());
    // The variables are taken away one at a time, so each step shows the next fallback: APPDATA,
    // then XDG_CONFIG_HOME, then .config under HOME.
    EXPECT_EQ(log_base(), tmp() / "xdg" / "MolvarinLauncher");
    EXPECT_EQ(config_dir().value(), tmp() / "xdg" / "MolvarinLauncher");
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", (tmp() / "home").string());
    EXPECT_EQ(log_base(), tmp() / "home" / ".config" / "MolvarinLauncher");
    EXPECT_EQ(config_dir().value(), tmp() / "home" / ".config" / "MolvarinLauncher");
    ScopedEnv no_home("HOME", std::nullopt);
    // With no variable left the two functions part ways: the log falls back to the working
    // directory, while the settings report an error.
    EXPECT_EQ(log_base(), stdfs::path(".") / "MolvarinLauncher");
    EXPECT_EQ(config_dir().error(), "APPDATA not found");
  }
#endif
  {
    // A regular file where the folder should be.
    write_text(tmp() / "blocked", "x");
    // No folder can be created beneath a regular file. Only the start of the message is compared,
    // since the system's own text follows it.
    ScopedEnv blocked("APPDATA", (tmp() / "blocked").string());
    EXPECT_EQ(config_dir().error().rfind("Failed to create config directory: ", 0), 0u) << config_dir().error();
  }
}

TEST_F(LauncherLog, FirstStartWritesOnlyTheHeader) {
  ASSERT_TRUE(init_launcher_log().ok());
  std::string text = read_text(logs() / "launcher.log");
  EXPECT_EQ(text.rfind("[SYSTEM] New launcher session started at ", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  // Local RFC 3339 with an offset, e.g. 2026-12-14T13:20:05.123456+00:00
  std::string stamp = text.substr(text.find(" at ") + 4);
  // The stamp still ends in the newline, so the offset's sign is seventh from the end: six
  // characters of offset and one newline. In the example above that is index 26 of 33 characters.
  // The size test comes first and keeps both indexes in range.
  EXPECT_TRUE(stamp.size() > 25 && stamp[10] == 'T' &&
              (stamp[stamp.size() - 7] == '+' || stamp[stamp.size() - 7] == '-'))
      << stamp;
  // This also shows that a first start creates the archive folder, because listing a missing one
  // would throw.
  EXPECT_TRUE(archive_names().empty());
}

TEST_F(LauncherLog, ArchivesWithCountersAndMigratesTheLegacyLog) {
  write_text(data_dir() / "launcher.log", "legacy\n");
  ASSERT_TRUE(init_launcher_log(fixed_time()).ok());
  std::string text = read_text(logs() / "launcher.log");
  EXPECT_NE(text.find("\n[SYSTEM] Legacy log migrated from old path to logs/archive\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(data_dir() / "launcher.log"));

  // Goes into the log of the first start, which the next start archives; the text is looked for
  // there below.
  append_launcher_log("second session");
  ASSERT_TRUE(init_launcher_log(fixed_time()).ok());
  ASSERT_TRUE(init_launcher_log(fixed_time()).ok());
  std::string t = clock::format_local(fixed_time(), "%Y%m%d-%H%M%S");
  // The second start takes the plain name, and the third finds it in use and adds -1. In the
  // sorted list "-1.log" precedes ".log" because '-' orders before '.', and "legacy" comes last
  // because letters order after digits.
  EXPECT_EQ(archive_names(), (std::vector<std::string>{"launcher-" + t + "-1.log", "launcher-" + t + ".log",
                                                       "launcher-legacy-" + t + ".log"}));
  EXPECT_EQ(read_text(logs() / "archive" / ("launcher-legacy-" + t + ".log")), "legacy\n");
  EXPECT_NE(read_text(logs() / "archive" / ("launcher-" + t + ".log")).find("[RUST] second session\n"),
            std::string::npos);
  // Without a legacy file there is no migration note.
  EXPECT_EQ(read_text(logs() / "launcher.log").find("Legacy"), std::string::npos);
}

TEST_F(LauncherLog, PrunesArchivesOlderThanFourteenDays) {
  auto now = std::chrono::system_clock::now();
  stdfs::create_directories(logs() / "archive" / "folder");
  struct Case {
    const char *name;
    std::chrono::seconds age;
    bool survives;
  };
  // Fourteen days are 1209600 seconds, so old.log is one second past the limit, while recent.log
  // is a full day inside it.
  const Case cases[] = {{"old.log", std::chrono::seconds(1209601), false},
                        {"recent.log", std::chrono::hours(24 * 13), true},
                        {"fresh.log", std::chrono::seconds(0), true}};
  for (const auto &c : cases) {
    write_text(logs() / "archive" / c.name, "x");
    stdfs::last_write_time(logs() / "archive" / c.name, stdfs::file_time_type::clock::now() - c.age);
  }
  // Thirty days old and still expected to survive: pruning by age applies to files, not to
  // folders.
  molvarin::testing::set_modified(logs() / "archive" / "folder",
                                  stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  ASSERT_TRUE(init_launcher_log(now).ok());
  for (const auto &c : cases)
    EXPECT_EQ(fs::exists(logs() / "archive" / c.name), c.survives) << c.name;
  EXPECT_TRUE(fs::exists(logs() / "archive" / "folder"));
}

TEST_F(LauncherLog, InitialisationStopsAtTheFirstFailure) {
  stdfs::create_directories(data_dir());
  // A regular file under the folder's name makes creating the logs folder fail, the first step to
  // report an error here.
  write_text(logs(), "a file where the logs folder belongs");
  auto s = init_launcher_log();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("Failed to create logs dir: ", 0), 0u) << s.error();
}

TEST(Redaction, BlanksSecretMembersAtAnyDepth) {
  json v = json::parse(R"({
    "access_token": "abc", "mySecretValue": {"x": 1}, "Authorization": "Bearer x",
    "profile": {"name": "Steve", "refresh_TOKEN": "r"},
    "list": [{"id_token": "t", "keep": "k"}, "plain", 3],
    "token_count": "token"
  })");
  // The member's name decides, not its value. Case does not matter and the word may sit anywhere
  // in the name, as in refresh_TOKEN and token_count. A matching member is replaced whole, so the
  // object under mySecretValue becomes a plain string.
  redact(v);
  EXPECT_EQ(v, json::parse(R"({
    "access_token": "[redacted]", "mySecretValue": "[redacted]", "Authorization": "[redacted]",
    "profile": {"name": "Steve", "refresh_TOKEN": "[redacted]"},
    "list": [{"id_token": "[redacted]", "keep": "k"}, "plain", 3],
    "token_count": "[redacted]"
  })"));
  // A bare string has no member name, so it stays even when its text looks like one.
  json s = "access_token";
  redact(s);
  EXPECT_EQ(s, "access_token");
}

TEST_F(LauncherLog, MoveFileRenamesOrCopies) {
  write_text(tmp() / "a.log", "A");
  ASSERT_TRUE(move_file(tmp() / "a.log", tmp() / "b.log").ok());
  EXPECT_EQ(read_text(tmp() / "b.log"), "A");
  EXPECT_FALSE(fs::exists(tmp() / "a.log"));
  // With no source both the rename and the copy fail, and the error has to carry both reasons.
  auto missing = move_file(tmp() / "none.log", tmp() / "c.log");
  ASSERT_FALSE(missing.ok());
#ifdef _WIN32
  // The system's own texts, in its language: only their codes are the same everywhere.
  EXPECT_EQ(missing.error().rfind("Failed to move file. rename: ", 0), 0u) << missing.error();
  EXPECT_NE(missing.error().find(", copy: "), std::string::npos) << missing.error();
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
#else
  EXPECT_EQ(missing.error().rfind("Failed to move file. rename: No such file or directory (os error 2), copy: ", 0), 0u)
      << missing.error();
#endif
}

} // namespace
} // namespace molvarin::store
