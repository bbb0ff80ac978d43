// A game that ends with an error: which ends count, and what the pages are handed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "game/game_exit.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using testing::write_text;

// Code and signal are separate optionals, and a requested stop excuses either: 143 is 128 + 15,
// how a shell reports SIGTERM, and counts as normal here because stop is set. With neither value
// known, the end is not called abnormal. In the failure message -999 marks an empty value.
TEST(GameExit, OnlyAnUnaskedErrorOrSignalIsAbnormal) {
  struct Case {
    std::optional<int> code, signal;
    bool stop, abnormal;
  } cases[] = {
      {0, std::nullopt, false, false},
      {1, std::nullopt, false, true},
      {-1, std::nullopt, false, true},
      {std::nullopt, 11, false, true},
      {std::nullopt, 9, true, false},
      {143, std::nullopt, true, false},
      {std::nullopt, std::nullopt, false, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(is_abnormal_exit(c.code, c.signal, c.stop), c.abnormal)
        << "code " << c.code.value_or(-999) << " signal " << c.signal.value_or(-999) << " stop " << c.stop;
}

// A final newline neither counts as a line nor survives: the last 2 lines of "a\nb\nc\n" are
// "b\nc". A count above the number of lines gives them all, and 0 gives an empty string.
TEST(GameExit, LastLinesKeepsTheEndOfTheText) {
  struct Case {
    const char *text;
    size_t count;
    const char *want;
  } cases[] = {
      {"a\nb\nc\n", 2, "b\nc"}, {"a\nb\nc", 2, "b\nc"}, {"a\nb\n", 5, "a\nb"}, {"", 3, ""},
      {"only", 1, "only"},      {"a\nb\n", 0, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(last_lines(c.text, c.count), c.want) << c.text;
}

class GameExitFiles : public testing::TempAppData {};

TEST_F(GameExitFiles, TheNewestCrashReportOfThisRunIsChosen) {
  fsys::path dir = tmp() / "crash-reports";
  write_text(dir / "crash-old.txt", "old");
  write_text(dir / "crash-a.txt", "a");
  write_text(dir / "crash-b.txt", "b");
  auto now = fsys::file_time_type::clock::now();
  // The three files are written almost at once, so their times are set by hand. With the limit 30
  // seconds back, the hour-old file drops out, and of those 10 and 5 seconds old the latter is
  // newer.
  fsys::last_write_time(dir / "crash-old.txt", now - 1h);
  fsys::last_write_time(dir / "crash-a.txt", now - 10s);
  fsys::last_write_time(dir / "crash-b.txt", now - 5s);
  // The limit is a system_clock time while the files carry file clock times, so newest_file_since
  // has to relate the two clocks.
  auto since = std::chrono::system_clock::now() - 30s;
  auto newest = newest_file_since(dir, since);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->filename(), "crash-b.txt");
  // A report from an earlier run is not this crash's.
  EXPECT_FALSE(newest_file_since(dir, std::chrono::system_clock::now() + 1min));
  // A folder that does not exist gives an empty result, as a game that never wrote a report would
  // leave it.
  EXPECT_FALSE(newest_file_since(tmp() / "missing", since));
}

TEST_F(GameExitFiles, TheRunOfACrashedGameHandsItsLogAndReport) {
  fsys::path instance = tmp() / "pack";
  std::string log;
  for (int i = 1; i <= 60; i++)
    log += "[main/INFO]: line " + std::to_string(i) + "\n";
  write_text(instance / "logs" / "latest.log", log);

  GameRuns runs;
  runs.launched(instance);
  // Written after launched(), since only a report from this run may be picked.
  write_text(instance / "crash-reports" / "crash-2026-12-15_02.36.13-client.txt",
             "---- Minecraft Crash Report ----\nDescription: Unexpected error\n");
  auto crash = runs.exited(1, std::nullopt);
  ASSERT_TRUE(crash);
  EXPECT_EQ((*crash)["code"], 1);
  EXPECT_TRUE((*crash)["signal"].is_null());
  std::string tail = (*crash)["logTail"];
  EXPECT_EQ(tail.substr(0, tail.find('\n')), "[main/INFO]: line 21");
  EXPECT_TRUE(tail.ends_with("[main/INFO]: line 60"));
  EXPECT_EQ((*crash)["crashReportsDir"], (instance / "crash-reports").string());
  EXPECT_EQ((*crash)["crashReport"]["name"], "crash-2026-12-15_02.36.13-client.txt");
  // The report comes whole, final newline included, whereas logTail loses its own.
  EXPECT_EQ((*crash)["crashReport"]["text"], "---- Minecraft Crash Report ----\nDescription: Unexpected error\n");
  EXPECT_EQ((*crash)["logPath"], (instance / "logs" / "latest.log").string());
}

// Both the log and the report are converted: the eight Shift_JIS bytes are four two-byte
// characters, which take twelve bytes in UTF-8.
TEST_F(GameExitFiles, ALogTailInShiftJisReadsAsJapanese) {
  fsys::path instance = tmp() / "pack";
  write_text(instance / "logs" / "latest.log", "[main/INFO]: start\n[main/ERROR]: \x83\x8F\x81\x5B\x83\x8B\x83\x68\n");
  write_text(instance / "crash-reports" / "crash-1.txt", "Description: \x83\x8F\x81\x5B\x83\x8B\x83\x68\n");
  GameRuns runs;
  runs.launched(instance);
  // The report was written before launched(), so its time is moved forward to make it belong to
  // this run.
  fsys::last_write_time(instance / "crash-reports" / "crash-1.txt", fsys::file_time_type::clock::now());
  auto crash = runs.exited(1, std::nullopt);
  ASSERT_TRUE(crash);
  EXPECT_EQ((*crash)["logTail"], "[main/INFO]: start\n[main/ERROR]: \xE3\x83\xAF\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89");
  EXPECT_EQ((*crash)["crashReport"]["text"], "Description: \xE3\x83\xAF\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89\n");
}

// One GameRuns object serves three runs, each opened by launched() and closed by exited(), to show
// that a stop request does not carry over.
TEST_F(GameExitFiles, AStopTheSelfAskedForIsNoCrashAndTheNextRunStartsClean) {
  fsys::path instance = tmp() / "pack";
  GameRuns runs;
  runs.launched(instance);
  runs.stop_requested();
  EXPECT_FALSE(runs.exited(std::nullopt, 9));
  // The stop belonged to that run: the next one crashing is reported.
  runs.launched(instance);
  auto crash = runs.exited(std::nullopt, 6);
  ASSERT_TRUE(crash);
  EXPECT_EQ((*crash)["signal"], 6);
  // No log or report was written in this test, and the crash is still reported, with an empty tail
  // and a null report.
  EXPECT_EQ((*crash)["logTail"], "");
  EXPECT_TRUE((*crash)["crashReport"].is_null());
  // A normal end says nothing.
  runs.launched(instance);
  EXPECT_FALSE(runs.exited(0, std::nullopt));
}

} // namespace
} // namespace molvarin::game
