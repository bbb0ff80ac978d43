// The launcher log's commands, through the registry.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "store/log.hpp"
#include "store_calls.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::store {
namespace {

using namespace molvarin::app::store_calls;
using namespace molvarin::testing;

struct LauncherLog : TempAppData {
  std::filesystem::path logs() const { return data_dir() / "logs"; }
};

TEST_F(LauncherLog, ReadCommands) {
  EXPECT_EQ(get_launcher_log().value(), "Log file not found");
  EXPECT_EQ(get_launcher_log_tail(10).value(), "Log file not found");
  write_text(logs() / "launcher.log", "abc\xE3\x81\x82xyz"); // あ is three bytes
  struct Case {
    uint64_t limit;
    std::string out;
  };
  for (const auto &c : {Case{0, ""}, Case{3, "xyz"}, Case{5, "\xEF\xBF\xBDxyz"}, Case{9, "abc\xE3\x81\x82xyz"},
                        Case{1000, "abc\xE3\x81\x82xyz"}}) {
    EXPECT_EQ(get_launcher_log_tail(c.limit).value(), c.out) << c.limit;
  }
  EXPECT_EQ(get_launcher_log().value(), "abc\xE3\x81\x82xyz");
  write_text(logs() / "launcher.log", "bad \xFF");
  EXPECT_FALSE(get_launcher_log().ok());
  EXPECT_EQ(get_launcher_log_folder().value(), logs().string());
}

TEST_F(LauncherLog, AnOverlongLineIsWrittenCutAndMarked) {
  ASSERT_TRUE(init_launcher_log().ok());
  (void)log_frontend_message(std::string(10 << 20, 'y'));
  append_launcher_log("after");
  std::string text = read_text(logs() / "launcher.log");
  std::string want = "[RUST] [FRONTEND] " + std::string(65536 - 18, 'y') + " [line cut at 65536 bytes]\n[RUST] after\n";
  ASSERT_GT(text.size(), want.size());
  EXPECT_EQ(text.substr(text.size() - want.size()), want);
  EXPECT_LT(text.size(), 70000u);
}

TEST_F(LauncherLog, FrontendMessagesAndConcurrentWritersKeepWholeLines) {
  ASSERT_TRUE(init_launcher_log().ok());
  EXPECT_TRUE(log_frontend_message("clicked play").value().is_null());
  std::vector<std::thread> writers;
  const std::string long_part(3000, 'x');
  for (int t = 0; t < 4; t++)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; i++)
        append_launcher_log("w" + std::to_string(t) + " " + long_part);
    });
  for (auto &w : writers)
    w.join();
  std::string text = read_text(logs() / "launcher.log");
  EXPECT_NE(text.find("\n[RUST] [FRONTEND] clicked play\n"), std::string::npos);
  size_t pos = text.find('\n') + 1;
  int lines = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    if (line.find("[FRONTEND]") == std::string::npos) {
      EXPECT_EQ(line.size(), 7 + 3 + long_part.size()) << "line " << lines;
      EXPECT_EQ(line.rfind("[RUST] w", 0), 0u);
    }
    pos = nl + 1;
    lines++;
  }
  EXPECT_EQ(lines, 801);
}

} // namespace
} // namespace molvarin::store
