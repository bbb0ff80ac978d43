// Programs run to their end or left running on their own, over CreateProcessW.
#include <algorithm>

#include "process.hpp"
#include "spawn_windows.hpp"

namespace molvarin::platform {

Result<RunOutput> run_captured(const std::filesystem::path &exe, const std::vector<std::string> &args,
                               const RunOptions &options) {
  windows::SpawnRequest req;
  req.program = exe;
  req.args = args;
  req.cwd = options.cwd;
  req.job = true; // so a time-out can stop whatever the program started
  req.kill_on_close = true;
  TRY_ASSIGN(windows::Spawned child, windows::spawn(req));

  RunOutput result;
  auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
  for (;;) {
    if (auto ev = windows::take_output(child.out.get(), child.err.get())) {
      (ev->kind == ProcessEvent::Kind::Stdout ? result.out : result.err) += ev->bytes;
      continue;
    }
    std::vector<HANDLE> handles;
    windows::add_events(handles, child.out.get(), child.err.get());
    if (handles.empty()) break;
    DWORD wait_ms = INFINITE;
    if (options.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<DWORD>(std::min<long long>(left.count(), 60'000));
    }
    if (options.cancelled) {
      if (options.cancelled->load()) {
        result.cancelled = true;
        break;
      }
      wait_ms = std::min<DWORD>(wait_ms, 200);
    }
    if (::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_ms) == WAIT_FAILED)
      break;
  }
  if (result.timed_out || result.cancelled) {
    if (child.job)
      ::TerminateJobObject(child.job.get(), 1);
    else
      ::TerminateProcess(child.process.get(), 1);
  }
  ::WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 0;
  result.exit_code = !result.timed_out && !result.cancelled && ::GetExitCodeProcess(child.process.get(), &code)
                         ? static_cast<int>(code)
                         : -1;
  return result;
}

Status start_detached(const std::filesystem::path &program) {
  windows::SpawnRequest req;
  req.program = program;
  req.in = req.out = req.err = windows::Stream::Inherit;
  req.detached = true;
  TRY_ASSIGN(windows::Spawned child, windows::spawn(req));
  return {};
}

Status start_detached_quiet(const std::string &program, const std::vector<std::string> &args) {
  windows::SpawnRequest req;
  req.program = std::filesystem::u8path(program);
  req.args = args;
  req.out = req.err = windows::Stream::Null;
  req.search_path = program.find_first_of("/\\") == std::string::npos;
  req.detached = true;
  TRY_ASSIGN(windows::Spawned child, windows::spawn(req));
  return {};
}

// Windows keeps no zombies: nothing reaps the programs started on their own.
void stop_reaping() {}

} // namespace molvarin::platform
