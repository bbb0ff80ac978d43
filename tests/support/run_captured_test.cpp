#include <gtest/gtest.h>

#include "support/process/process.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::platform {
namespace {

TEST(RunCaptured, BothStreamsExitCodeAndWorkingDirectory) {
  auto dir = testing::make_temp_dir();
  RunOptions opts;
  opts.cwd = dir;
  auto r = run_captured("/bin/sh", {"-c", "echo out; echo err >&2; pwd; exit 3"}, opts);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out\n" + std::filesystem::canonical(dir).string() + "\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_FALSE(r->timed_out);
  std::filesystem::remove_all(dir);
}

TEST(RunCaptured, MissingProgramIsAnError) {
  auto r = run_captured("/nonexistent/java", {"-version"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(RunCaptured, TimeLimitStopsTheWholeGroup) {
  RunOptions opts;
  opts.timeout = std::chrono::milliseconds(200);
  auto r = run_captured("/bin/sh", {"-c", "sleep 600 & sleep 600"}, opts);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->exit_code, -1);
}

} // namespace
} // namespace molvarin::platform
