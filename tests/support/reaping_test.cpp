// Programs started to run on their own: reaped by one thread, which
// stop_reaping joins.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process/process.hpp"
#include "support/process/spawn_linux.hpp"
#include "testing/thread_count.hpp"

namespace molvarin::platform {
namespace {

namespace fsys = std::filesystem;

using molvarin::testing::thread_count;

pid_t start(const std::vector<std::string> &args) {
  LaunchOptions req;
  req.out = req.err = StdStream::Null;
  auto child = launch_process("/bin/sh", args, req);
  EXPECT_TRUE(child.ok()) << child.error();
  return child.ok() ? child->pid : -1;
}

// A zombie keeps its /proc entry until it is reaped.
bool gone_within_10s(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fsys::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !fsys::exists("/proc/" + std::to_string(pid));
}

TEST(Reaping, StoppingJoinsTheThreadAndALaterStartReapsWhatWasLeft) {
  size_t before = thread_count();
  pid_t sleeper = start({"-c", "exec sleep 60"});
  ASSERT_GT(sleeper, 0);
  posix::reap_in_background(sleeper);
  EXPECT_EQ(thread_count(), before + 1);

  stop_reaping();
  EXPECT_EQ(thread_count(), before) << "the reaping thread outlived stop_reaping";
  EXPECT_EQ(::kill(sleeper, 0), 0) << "a running child is left running";

  // Ended while nobody reaps: a zombie until the next start.
  ::kill(sleeper, SIGKILL);
  pid_t quick = start({"-c", "exit 0"});
  ASSERT_GT(quick, 0);
  posix::reap_in_background(quick);
  EXPECT_TRUE(gone_within_10s(quick));
  EXPECT_TRUE(gone_within_10s(sleeper));
  stop_reaping();
  EXPECT_EQ(thread_count(), before);
}

} // namespace
} // namespace molvarin::platform
