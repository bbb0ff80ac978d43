// Starting programs over CreateProcessW, and running one to its end.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "process.hpp"
#include "spawn_windows.hpp"
#include "support/files/fs.hpp"

namespace molvarin::platform {

namespace {

// An anonymous pipe: the child's end inheritable, ours a C runtime descriptor
// (never inherited), as the other platforms hand them out.
Status fd_pipe(bool child_reads, fs::UniqueFd &ours, win32::Handle &theirs) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return err(win32::last_error_text());
  HANDLE mine = child_reads ? w : r;
  theirs = win32::Handle(child_reads ? r : w);
  ::SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(mine), (child_reads ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(mine);
    return err(fs::os_error_text(errno));
  }
  ours = fs::UniqueFd(fd);
  return {};
}

windows::Stream stream_of(StdStream s) {
  switch (s) {
  case StdStream::Null:
    return windows::Stream::Null;
  case StdStream::Inherit:
    return windows::Stream::Inherit;
  case StdStream::Pipe:
    break;
  }
  return windows::Stream::Given;
}

} // namespace

Result<LaunchedProcess> launch_process(const std::filesystem::path &program, const std::vector<std::string> &args,
                                       const LaunchOptions &options) {
  // Windows hands a child its three standard handles only.
  if (options.report_fd >= 0) return err("A report descriptor cannot be handed to a program on Windows");
  windows::SpawnRequest req;
  req.program = program;
  req.args = args;
  req.cwd = options.cwd;
  req.environment = options.environment;
  req.search_path = options.search_path;
  // No console of ours and a process group of its own: our console's Ctrl+C
  // never reaches it, as a session of its own on Linux.
  req.detached = options.new_session || options.new_group;
  LaunchedProcess child;
  win32::Handle theirs[3];
  fs::UniqueFd *ours[3] = {&child.in, &child.out, &child.err};
  StdStream modes[3] = {options.in, options.out, options.err};
  windows::Stream *streams[3] = {&req.in, &req.out, &req.err};
  for (int i = 0; i < 3; i++) {
    *streams[i] = stream_of(modes[i]);
    if (modes[i] != StdStream::Pipe) continue;
    TRY_STATUS(fd_pipe(i == 0, *ours[i], theirs[i]));
    req.given[i] = theirs[i].get();
  }
  // The process handle closes with the scope: Windows keeps no zombies, so
  // reap_in_background needs nothing here.
  TRY_ASSIGN(windows::Spawned started, windows::spawn(req));
  child.pid = static_cast<int>(started.pid);
  return child;
}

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

// Windows keeps no zombies: nothing reaps the programs started on their own.
void stop_reaping() {}

} // namespace molvarin::platform
