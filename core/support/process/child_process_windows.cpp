// The watched child on Windows: CreateProcessW without a console window, in
// a job object of its own so a kill ends the game and everything it started;
// its end through its process handle after the output.
#include <atomic>

#include "child_process.hpp"
#include "spawn_windows.hpp"

namespace molvarin::platform {

struct WatchedChild::Streams {
  windows::Spawned child;
  win32::Handle wake; // stop_watching's signal
  std::atomic<bool> stopped{false};
};

WatchedChild::WatchedChild(int pid, std::unique_ptr<Streams> streams) : pid_(pid), streams_(std::move(streams)) {}

WatchedChild::~WatchedChild() = default;

Result<std::unique_ptr<WatchedChild>> WatchedChild::spawn(const ChildCommand &command) {
  windows::SpawnRequest req;
  req.program = command.exe;
  req.args = command.args;
  req.cwd = command.cwd;
  // No kill on close: the game keeps running when the sidecar ends before it.
  req.job = true;
  TRY_ASSIGN(windows::Spawned child, windows::spawn(req));
  int pid = static_cast<int>(child.pid);
  std::unique_ptr<Streams> streams(
      new Streams{std::move(child), win32::Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr))});
  return std::unique_ptr<WatchedChild>(new WatchedChild(pid, std::move(streams)));
}

std::optional<ProcessEvent> WatchedChild::next_event() {
  Streams &st = *streams_;
  windows::Spawned &c = st.child;
  for (;;) {
    if (st.stopped) return std::nullopt;
    if (auto ev = windows::take_output(c.out.get(), c.err.get())) return ev;
    std::vector<HANDLE> handles{st.wake.get()};
    windows::add_events(handles, c.out.get(), c.err.get());
    if (handles.size() == 1) break;
    if (::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE) == WAIT_FAILED)
      break;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (reaped_) return std::nullopt;
  }
  HANDLE ends[2] = {st.wake.get(), c.process.get()};
  if (::WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0 || st.stopped) return std::nullopt;
  ProcessEvent ev{ProcessEvent::Kind::Terminated, "", {}, {}};
  DWORD code = 0;
  if (::GetExitCodeProcess(c.process.get(), &code)) ev.code = static_cast<int>(code);
  std::lock_guard<std::mutex> lock(mu_);
  reaped_ = true;
  return ev;
}

void WatchedChild::stop_watching() {
  streams_->stopped = true;
  ::SetEvent(streams_->wake.get());
}

// Windows has no polite signal for a program without a console window: both
// end the job, the game and whatever it started, with exit code 1.
void WatchedChild::signal(int) {
  std::lock_guard<std::mutex> lock(mu_);
  if (reaped_) return;
  windows::Spawned &c = streams_->child;
  if (c.job)
    ::TerminateJobObject(c.job.get(), 1);
  else
    ::TerminateProcess(c.process.get(), 1);
}

void WatchedChild::terminate() { signal(0); }
void WatchedChild::kill() { signal(0); }

} // namespace molvarin::platform
