/*
 * Checks which progress reports ProgressThrottle lets through, using a clock the test moves by
 * hand, so no real waiting is involved. Each table row is one report, and the sink's calls must
 * match the rows marked as passing, in order.
 */
#include <gtest/gtest.h>

#include "install/install_progress.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

using namespace std::chrono_literals;

TEST(ProgressThrottle, ThinsReportsButKeepsStagesAndEnds) {
  struct Step {
    int at_ms;
    const char *stage;
    uint64_t done, total;
    bool passes;
  };
  // The 100 ms run from the last report that passed, so 99 is held back and 100 goes through. 110
  // passes early because done reaches total, but a repeated 0/0 does not count as an end.
  const Step steps[] = {
      {0, "download", 10, 100, true},                                       // a new stage
      {20, "download", 20, 100, false},                                     // too soon
      {99, "download", 30, 100, false},   {100, "download", 40, 100, true}, // a tenth of a second later
      {110, "download", 100, 100, true},                                    // the end of the stage
      {111, "download", 100, 100, false},                                   // the same again
      {112, "unpack", 1, 5, true},        {150, "unpack", 2, 5, false},     {160, "unpack", 5, 5, true},
      {161, "java", 0, 0, true},          {162, "java", 0, 0, false},       {163, "loader", 0, 0, true},
  };
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  std::vector<std::string> got;
  ProgressThrottle t([&](const std::string &s, uint64_t d,
                         uint64_t n) { got.push_back(s + std::to_string(d) + "/" + std::to_string(n)); },
                     100ms, [&] { return now; });
  std::vector<std::string> want;
  auto start = now;
  for (const auto &s : steps) {
    now = start + std::chrono::milliseconds(s.at_ms);
    t.report(s.stage, s.done, s.total);
    if (s.passes) want.push_back(s.stage + std::to_string(s.done) + "/" + std::to_string(s.total));
  }
  EXPECT_EQ(got, want);
}

// Passes as long as report() returns without throwing.
TEST(ProgressThrottle, NoSinkIsFine) {
  ProgressThrottle t({});
  t.report("download", 1, 2);
}

} // namespace
} // namespace molvarin::game
