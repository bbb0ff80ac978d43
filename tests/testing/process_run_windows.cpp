// The child of process_run on Windows: CreateProcessW through the platform's
// spawn, overlapped reads of its output and error, its process handle for
// the end.
#include <algorithm>
#include <stdexcept>

#include "running_child.hpp"
#include "support/process/spawn_windows.hpp"

namespace molvarin::testing {

// Implements RunningChild on Windows handles, together with the environment helpers.
// own_environment() walks a block of strings laid end to end and closed by an empty one, so A=1
// and B=2 give two entries. start() spawns the program with three pipes and moves the result into
// a WindowsChild, whose process handle lets wait_exit() and kill() ask about the child even after
// it has ended.
std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  wchar_t *block = ::GetEnvironmentStringsW();
  if (!block) return out;
  for (const wchar_t *e = block; *e; e += std::wcslen(e) + 1)
    out.push_back(win32::utf8(e));
  ::FreeEnvironmentStringsW(block);
  return out;
}

// Windows ignores case in variable names, so "Path" and "PATH" share the key "PATH". Only a to z
// are changed, whatever the locale.
std::string variable_key(const std::string &name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
  return key;
}

namespace {

DWORD milliseconds(std::optional<std::chrono::milliseconds> wait) {
  // INFINITE itself means no limit, so the longest finite wait is one less; a negative wait
  // becomes 0.
  return wait ? static_cast<DWORD>(std::clamp<long long>(wait->count(), 0, INFINITE - 1)) : INFINITE;
}

class WindowsChild : public RunningChild {
public:
  explicit WindowsChild(platform::windows::Spawned child) : child_(std::move(child)) {}

  int pid() const override { return static_cast<int>(child_.pid); }

  void write(const std::string &bytes) override {
    size_t done = 0;
    // WriteFile may take less than offered, so done moves by what was written. 2.5 MiB goes out in
    // pieces of at most 1 MiB. An error ends the write quietly.
    while (child_.in && done < bytes.size()) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      if (!::WriteFile(child_.in.get(), bytes.data() + done, chunk, &n, nullptr)) return;
      done += n;
    }
  }

  void close_input() override { child_.in.reset(); }

  bool output_open() const override { return (child_.out && child_.out->open()) || (child_.err && child_.err->open()); }

  std::optional<platform::ProcessEvent> read(std::optional<std::chrono::milliseconds> wait) override {
    // Output that has already arrived is handed over before any waiting.
    if (auto ev = platform::windows::take_output(child_.out.get(), child_.err.get())) return ev;
    std::vector<HANDLE> events;
    platform::windows::add_events(events, child_.out.get(), child_.err.get());
    // No events means nothing is left to wait for, and WaitForMultipleObjects does not accept a
    // count of zero.
    if (events.empty()) return std::nullopt;
    // FALSE lets either stream end the wait, not both together.
    DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, milliseconds(wait));
    if (got == WAIT_TIMEOUT || got == WAIT_FAILED) return std::nullopt;
    return platform::windows::take_output(child_.out.get(), child_.err.get());
  }

  std::optional<int> wait_exit(std::optional<std::chrono::milliseconds> wait) override {
    if (::WaitForSingleObject(child_.process.get(), milliseconds(wait)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(child_.process.get(), &code)) return -1;
    // Codes above the int range turn negative: 0xC0000005 is returned as -1073741819.
    return static_cast<int>(code);
  }

  void kill() override {
    // A zero wait only asks whether the child has ended, in which case its own exit code stands.
    // Otherwise the last wait is needed because TerminateProcess returns before the process is
    // gone.
    if (::WaitForSingleObject(child_.process.get(), 0) == WAIT_OBJECT_0) return;
    ::TerminateProcess(child_.process.get(), 1);
    ::WaitForSingleObject(child_.process.get(), INFINITE);
  }

private:
  platform::windows::Spawned child_;
};

} // namespace

std::unique_ptr<RunningChild> RunningChild::start(const std::filesystem::path &exe,
                                                  const std::vector<std::string> &args,
                                                  const std::vector<std::string> &environment) {
  platform::windows::SpawnRequest req;
  req.program = exe;
  req.args = args;
  req.environment = environment;
  req.in = req.out = req.err = platform::windows::Stream::Pipe;
  auto child = platform::windows::spawn(req);
  if (!child.ok()) throw std::runtime_error("cannot start " + exe.string() + ": " + child.error());
  return std::make_unique<WindowsChild>(std::move(child).value());
}

} // namespace molvarin::testing
