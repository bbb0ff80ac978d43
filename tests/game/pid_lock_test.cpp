#include <gtest/gtest.h>

#include "game/pid_lock.hpp"
#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
namespace {

using testing::read_text;
using testing::write_text;

// One leading plus and surrounding white space are accepted, and the rest must be decimal digits.
// 4294967295 is the largest 32-bit value, so 4294967296 gives no id instead of wrapping round to
// 0. The last text is written as two literals because "\xFF1" would be read as one hex escape.
TEST(PidLockText, AcceptsOnlyAnUnsigned32BitNumber) {
  const struct {
    const char *text;
    std::optional<uint32_t> pid;
  } cases[] = {
      {"1234", 1234u},
      {"+42\n", 42u},
      {"  7 \r\n", 7u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"12 34", std::nullopt},
      {"0x10", std::nullopt},
      {"+", std::nullopt},
      {"\xFF"
       "1",
       std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse_pid_lock_text(c.text), c.pid) << '"' << c.text << '"';
}

class PidLock : public testing::TempAppData {
protected:
  std::filesystem::path lock() const { return data_dir() / "game_pid.lock"; }
  std::string log() const { return read_text(data_dir() / "logs" / "launcher.log"); }
};

TEST_F(PidLock, WriteReadClear) {
  EXPECT_EQ(read_pid_lock(), std::nullopt);
  write_pid_lock(4321);
  EXPECT_EQ(read_text(lock()), "4321");
  EXPECT_EQ(read_pid_lock(), 4321u);
  // The line feed belongs to the searched text, so a longer number that starts with 4321 would not
  // match.
  EXPECT_NE(log().find("[RUST] Sidecar reported PID: 4321\n"), std::string::npos);
  clear_pid_lock();
  EXPECT_FALSE(std::filesystem::exists(lock()));
  clear_pid_lock(); // a missing file is no error
}

TEST_F(PidLock, ReportPidCommandWritesTheLock) {
  auto r = testing::invoke("report_pid", {{"pid", 5678}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(read_text(lock()), "5678");
  EXPECT_NE(log().find("[RUST] Sidecar reported PID: 5678\n"), std::string::npos);
}

#ifndef _WIN32
// Linux: the XDG folder stands in for APPDATA. Windows has no such fallback
// for the data folder, and its logs would go to the user's real roaming folder.
TEST_F(PidLock, WriteWithoutAppDataUsesTheRoamingFolder) {
  testing::ScopedEnv no_appdata("APPDATA", std::nullopt);
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", tmp().string());
  write_pid_lock(99);
  EXPECT_EQ(read_text(tmp() / "MolvarinLauncher" / "game_pid.lock"), "99");
  std::string text = read_text(tmp() / "MolvarinLauncher" / "logs" / "launcher.log");
  EXPECT_EQ(text, "[RUST] Sidecar reported PID: 99\n");
}
#endif

TEST_F(PidLock, WriteWithoutAnyDataFolderIsLoggedNotFailed) {
  // A data folder that cannot be made: APPDATA names a regular file.
  write_text(tmp() / "blocked", "x");
  testing::ScopedEnv blocked("APPDATA", (tmp() / "blocked").string());
  // The call returns nothing, so the test shows that it comes back without throwing and that no
  // lock can be read afterwards.
  write_pid_lock(99);
  EXPECT_EQ(read_pid_lock(), std::nullopt);
}

} // namespace
} // namespace molvarin::game
