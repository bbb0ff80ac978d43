// Processes on Windows: Toolhelp for the snapshot with each command line read
// from the process itself, TerminateProcess for the forced kill, pipes for
// children we talk to.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "process.hpp"
#include "spawn_windows.hpp"
#include "support/files/fs.hpp"

namespace molvarin::platform {

namespace {

using NtQueryInformationProcessFn = LONG(WINAPI *)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

NtQueryInformationProcessFn nt_query() {
  static auto fn = reinterpret_cast<NtQueryInformationProcessFn>(
      reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return fn;
}

// ProcessCommandLineInformation (Windows 8.1 and later), else the command line
// in the process's parameters, read through its PEB.
std::optional<std::wstring> command_line_of(HANDLE h) {
  auto query = nt_query();
  if (!query) return std::nullopt;
  constexpr auto kCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);
  ULONG size = 0;
  query(h, kCommandLineInformation, nullptr, 0, &size);
  if (size > sizeof(UNICODE_STRING) && size < (1u << 20)) {
    std::vector<unsigned char> buf(size);
    if (query(h, kCommandLineInformation, buf.data(), size, &size) == 0) {
      auto *s = reinterpret_cast<UNICODE_STRING *>(buf.data());
      return std::wstring(s->Buffer, s->Length / sizeof(wchar_t));
    }
  }
  PROCESS_BASIC_INFORMATION basic{};
  if (query(h, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 || !basic.PebBaseAddress)
    return std::nullopt;
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  if (!::ReadProcessMemory(h, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
      !::ReadProcessMemory(h, peb.ProcessParameters, &params, sizeof params, nullptr))
    return std::nullopt;
  std::wstring line(params.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!line.empty() &&
      !::ReadProcessMemory(h, params.CommandLine.Buffer, line.data(), params.CommandLine.Length, nullptr))
    return std::nullopt;
  return line;
}

std::vector<std::string> split_command_line(const std::wstring &line) {
  std::vector<std::string> args;
  if (line.empty()) return args;
  int n = 0;
  wchar_t **argv = ::CommandLineToArgvW(line.c_str(), &n);
  if (!argv) return args;
  for (int i = 0; i < n; i++)
    args.push_back(win32::utf8(argv[i]));
  ::LocalFree(argv);
  return args;
}

// A closed pipe reads as on other systems: "Broken pipe (os error 32)".
Error write_error(DWORD code) {
  if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE) return err(fs::os_error_text(EPIPE));
  return err(win32::error_text(code));
}

class WindowsPipedChild : public PipedChild {
public:
  explicit WindowsPipedChild(windows::Spawned child)
      : child_(std::move(child)), wake_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  uint32_t pid() const override { return child_.pid; }

  Status write_all(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    if (!child_.in) return write_error(ERROR_BROKEN_PIPE);
    while (!bytes.empty()) {
      DWORD n = 0;
      if (!::WriteFile(child_.in.get(), bytes.data(), static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30)), &n,
                       nullptr))
        return write_error(::GetLastError());
      bytes.remove_prefix(n);
    }
    return {};
  }

  void close_input() override {
    std::lock_guard<std::mutex> lock(write_mu_);
    child_.in.reset();
  }

  void stop_reading() override {
    stopped_ = true;
    ::SetEvent(wake_.get());
  }

  // Output first, then the end of the child, which is reported as soon as it
  // has ended, even while a program it started keeps our pipes open.
  std::optional<ProcessEvent> next_event() override {
    for (;;) {
      if (stopped_) return std::nullopt;
      if (auto ev = windows::take_output(child_.out.get(), child_.err.get())) return ev;
      bool output_open = (child_.out && child_.out->open()) || (child_.err && child_.err->open());
      if (!output_open) break;
      bool pending_end = ended_ && !reported_;
      std::vector<HANDLE> handles{wake_.get()};
      if (!ended_) handles.push_back(child_.process.get());
      windows::add_events(handles, child_.out.get(), child_.err.get());
      DWORD rc = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                          pending_end ? 0 : INFINITE);
      if (stopped_) return std::nullopt;
      if (rc == WAIT_FAILED) break;
      if (!ended_ && ::WaitForSingleObject(child_.process.get(), 0) == WAIT_OBJECT_0) ended_ = true;
      if (rc == WAIT_TIMEOUT && pending_end) return report_end();
    }
    if (stopped_) return std::nullopt;
    if (!reported_) {
      ::WaitForSingleObject(child_.process.get(), INFINITE);
      return report_end();
    }
    return std::nullopt;
  }

private:
  ProcessEvent report_end() {
    reported_ = true;
    ProcessEvent ev{ProcessEvent::Kind::Terminated, "", {}, {}};
    DWORD code = 0;
    if (::GetExitCodeProcess(child_.process.get(), &code)) ev.code = static_cast<int>(code);
    return ev;
  }

  windows::Spawned child_;
  win32::Handle wake_; // stop_reading's signal to a waiting next_event
  std::atomic<bool> stopped_{false};
  std::mutex write_mu_;
  bool ended_ = false, reported_ = false;
};

} // namespace

std::vector<ProcessInfo> process_snapshot() {
  std::vector<ProcessInfo> out;
  win32::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snap.get(), &entry); more; more = ::Process32NextW(snap.get(), &entry)) {
    ProcessInfo p;
    p.pid = entry.th32ProcessID;
    p.name = win32::utf8(entry.szExeFile);
    p.parent = entry.th32ParentProcessID;
    // A process we may not read, or that ends while we look, keeps an empty command line.
    win32::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, p.pid));
    if (!h) h = win32::Handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.pid));
    if (h)
      if (auto line = command_line_of(h.get())) p.args = split_command_line(*line);
    out.push_back(std::move(p));
  }
  return out;
}

void kill_process_forced(uint32_t pid) {
  if (pid == 0) return;
  // As taskkill /F: the process alone, at once; then wait for its end so a
  // status check right after no longer sees it.
  win32::Handle h(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!h) return;
  if (::TerminateProcess(h.get(), 1)) ::WaitForSingleObject(h.get(), 5000);
}

Result<std::shared_ptr<PipedChild>> spawn_piped(const std::filesystem::path &exe) {
  windows::SpawnRequest req;
  req.program = exe;
  req.in = windows::Stream::Pipe;
  TRY_ASSIGN(windows::Spawned child, windows::spawn(req));
  return std::shared_ptr<PipedChild>(std::make_shared<WindowsPipedChild>(std::move(child)));
}

} // namespace molvarin::platform
