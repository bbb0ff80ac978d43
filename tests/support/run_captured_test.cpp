/*
 * Tests running a program to its end with its output captured, and launching one with a pipe to
 * read from. Both go through the system's shell, with commands chosen per platform so that the
 * test bodies can be shared. The cases cover separate streams, the exit code, the working
 * directory, a given environment, a missing program and a time limit.
 */
#include <gtest/gtest.h>

#include "support/files/file_io.hpp"
#include "support/process/process.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::platform {
namespace {

// The system's own shell: sh, or cmd.exe (which ends its lines with CR LF).
#ifdef _WIN32
const char *kShell = "C:\\windows\\system32\\cmd.exe";
const char *kShellFlag = "/c";
const char *kEol = "\r\n";
// No space stands before the & signs, because cmd's echo would print it as part of the line.
const char *kOutErrDirExit3 = "echo out&echo err>&2&cd&exit 3";
const char *kEchoVariable = "echo %MOLVARIN_PROBE%";
// A step of 0 makes each loop endless, one in a second cmd and one in the shell itself.
const char *kForever = "start /b cmd /c \"for /l %i in (0,0,1) do rem\"&for /l %i in (0,0,1) do rem";
#else
const char *kShell = "/bin/sh";
const char *kShellFlag = "-c";
const char *kEol = "\n";
const char *kOutErrDirExit3 = "echo out; echo err >&2; pwd; exit 3";
const char *kEchoVariable = "echo $MOLVARIN_PROBE";
// One sleep runs in the background and one in the foreground, so ending the shell alone would
// leave a process behind that still holds the output pipes.
const char *kForever = "sleep 600 & sleep 600";
#endif

TEST(RunCaptured, BothStreamsExitCodeAndWorkingDirectory) {
  auto dir = testing::make_temp_dir();
  RunOptions opts;
  opts.cwd = dir;
  auto r = run_captured(kShell, {kShellFlag, kOutErrDirExit3}, opts);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  // The shell reports the folder it really is in, so the expected path is made canonical in case
  // the temp folder lies behind a link.
  EXPECT_EQ(r->out, std::string("out") + kEol + std::filesystem::canonical(dir).string() + kEol);
  EXPECT_EQ(r->err, std::string("err") + kEol);
  EXPECT_FALSE(r->timed_out);
  std::filesystem::remove_all(dir);
}

// The one launch call: the environment given, output through a pipe that
// reads to its end once the program has gone, no standard error.
TEST(LaunchProcess, GivenEnvironmentAndPipedOutput) {
  LaunchOptions options;
  options.environment = std::vector<std::string>{"MOLVARIN_PROBE=from the launcher"};
  options.err = StdStream::Null;
  options.reap_in_background = true;
  auto child = launch_process(kShell, {kShellFlag, kEchoVariable}, options);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_GT(child->pid, 0);
  EXPECT_FALSE(child->err);
  std::string out;
  char buf[256];
  // A read of 0 bytes means the end of the output; short reads are normal, so the pieces are
  // collected until then.
  for (;;) {
    auto n = fs::read_some(child->out.get(), buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.error();
    if (*n == 0) break;
    out.append(buf, *n);
  }
  EXPECT_EQ(out, std::string("from the launcher") + kEol);
  stop_reaping();
}

TEST(RunCaptured, MissingProgramIsAnError) {
  auto dir = testing::make_temp_dir();
  // The folder was just made and is empty, so the program is sure to be missing.
  auto r = run_captured(dir / "java", {"-version"});
  ASSERT_FALSE(r.ok());
#ifdef _WIN32
  // The system's text in its own language, then the code.
  EXPECT_TRUE(r.error().ends_with(" (os error 2)")) << r.error();
#else
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
#endif
  std::filesystem::remove_all(dir);
}

TEST(RunCaptured, TimeLimitStopsTheWholeGroup) {
  RunOptions opts;
  opts.timeout = std::chrono::milliseconds(200);
  auto r = run_captured(kShell, {kShellFlag, kForever}, opts);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  // A run that was stopped has no exit code of its own and reports -1.
  EXPECT_EQ(r->exit_code, -1);
}

} // namespace
} // namespace molvarin::platform
