#include "spawn_windows.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

namespace molvarin::platform::windows {

namespace {

// An anonymous pipe for the child's standard input: the child's end
// inheritable, ours not.
Status input_pipe(win32::Handle &ours, win32::Handle &theirs) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return err(win32::last_error_text());
  theirs = win32::Handle(r);
  ours = win32::Handle(w);
  ::SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
  return {};
}

// A named pipe for one of the child's output streams: our end overlapped
// (anonymous pipes cannot be), the child's an ordinary inheritable handle.
Status output_pipe(std::unique_ptr<PipeReader> &ours, win32::Handle &theirs) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\molvarin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
  win32::Handle read_end(
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024, 64 * 1024, 0, nullptr));
  if (!read_end) return err(win32::last_error_text());
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  theirs =
      win32::Handle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!theirs) return err(win32::last_error_text());
  ours = std::make_unique<PipeReader>(std::move(read_end));
  return {};
}

Status null_device(win32::Handle &theirs, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  theirs = win32::Handle(::CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!theirs) return err(win32::last_error_text());
  return {};
}

// Our own standard handle, made inheritable for the child (a handle that is
// none is left out: the child then has none either).
HANDLE inherited(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

void append_quoted(std::wstring &line, const std::wstring &arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

} // namespace

std::wstring command_line(const std::wstring &program, const std::vector<std::string> &args) {
  std::wstring line;
  append_quoted(line, program);
  for (const auto &a : args) {
    line += L' ';
    append_quoted(line, win32::wide(a));
  }
  return line;
}

Result<Spawned> spawn(const SpawnRequest &req) {
  Spawned out;
  win32::Handle child_in, child_out, child_err;
  HANDLE std_handles[3] = {nullptr, nullptr, nullptr};

  switch (req.in) {
  case Stream::Pipe:
    TRY_STATUS(input_pipe(out.in, child_in));
    break;
  case Stream::Null:
    TRY_STATUS(null_device(child_in, false));
    break;
  case Stream::Inherit:
  case Stream::Given:
    break;
  }
  std_handles[0] = req.in == Stream::Inherit ? inherited(STD_INPUT_HANDLE)
                   : req.in == Stream::Given ? req.given[0]
                                             : child_in.get();
  auto output = [&](Stream s, std::unique_ptr<PipeReader> &ours, win32::Handle &theirs, DWORD which,
                    HANDLE given) -> Result<HANDLE> {
    switch (s) {
    case Stream::Given:
      return given;
    case Stream::Pipe:
      TRY_STATUS(output_pipe(ours, theirs));
      return theirs.get();
    case Stream::Null:
      TRY_STATUS(null_device(theirs, true));
      return theirs.get();
    case Stream::Inherit:
      break;
    }
    return inherited(which);
  };
  TRY_ASSIGN(std_handles[1], output(req.out, out.out, child_out, STD_OUTPUT_HANDLE, req.given[1]));
  TRY_ASSIGN(std_handles[2], output(req.err, out.err, child_err, STD_ERROR_HANDLE, req.given[2]));

  // Exactly these handles reach the child, each once, whatever else of ours
  // is inheritable at the moment (another thread may be starting a program too).
  std::vector<HANDLE> list;
  for (HANDLE h : std_handles)
    if (h && std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attr_buf(size);
  auto *attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return err(win32::last_error_text());
  struct AttrFree {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrFree() { ::DeleteProcThreadAttributeList(a); }
  } attr_free{attrs};
  if (!list.empty() && !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                                    list.size() * sizeof(HANDLE), nullptr, nullptr))
    return err(win32::last_error_text());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = std_handles[0];
  si.StartupInfo.hStdOutput = std_handles[1];
  si.StartupInfo.hStdError = std_handles[2];
  si.lpAttributeList = attrs;

  if (req.job) {
    out.job = win32::Handle(::CreateJobObjectW(nullptr, nullptr));
    if (!out.job) return err(win32::last_error_text());
    if (req.kill_on_close) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(out.job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
  }

  std::wstring program = req.program.wstring();
  std::wstring line = command_line(program, req.args);
  std::wstring cwd = req.cwd ? req.cwd->wstring() : std::wstring();
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                (req.detached ? DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP : CREATE_NO_WINDOW);
  // The environment block: "NAME=value" strings, each ended by a null, and one more null.
  std::wstring env;
  if (req.environment) {
    for (const auto &e : *req.environment) {
      env += win32::wide(e);
      env += L'\0';
    }
    if (env.empty()) env += L'\0';
    env += L'\0';
  }
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(req.search_path ? nullptr : program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        req.environment ? env.data() : nullptr, req.cwd ? cwd.c_str() : nullptr, &si.StartupInfo, &pi))
    return err(win32::last_error_text());
  out.process = win32::Handle(pi.hProcess);
  win32::Handle thread(pi.hThread);
  out.pid = pi.dwProcessId;
  // In its job before it runs a single instruction, so nothing it starts escapes.
  if (out.job && !::AssignProcessToJobObject(out.job.get(), pi.hProcess)) out.job.reset();
  ::ResumeThread(pi.hThread);
  return out;
}

PipeReader::PipeReader(win32::Handle pipe)
    : pipe_(std::move(pipe)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), open_(true) {
  ov_.hEvent = event_.get();
}

PipeReader::~PipeReader() {
  if (pending_) {
    ::CancelIoEx(pipe_.get(), &ov_);
    DWORD n = 0;
    ::GetOverlappedResult(pipe_.get(), &ov_, &n, TRUE);
  }
}

std::optional<std::string> PipeReader::take() {
  while (open_) {
    DWORD n = 0;
    if (!pending_) {
      ::ResetEvent(event_.get());
      if (::ReadFile(pipe_.get(), buf_.data(), static_cast<DWORD>(buf_.size()), &n, &ov_)) {
        // Done at once; the event is set too, which costs one empty look later.
        if (n) return buf_.substr(0, n);
        continue;
      }
      DWORD code = ::GetLastError();
      if (code == ERROR_IO_PENDING) {
        pending_ = true;
        return std::nullopt;
      }
      open_ = false; // ERROR_BROKEN_PIPE: every writer has closed its end
      return std::nullopt;
    }
    if (::GetOverlappedResult(pipe_.get(), &ov_, &n, FALSE)) {
      pending_ = false;
      if (n) return buf_.substr(0, n);
      continue;
    }
    DWORD code = ::GetLastError();
    if (code == ERROR_IO_INCOMPLETE) return std::nullopt;
    pending_ = false;
    open_ = false;
  }
  return std::nullopt;
}

std::optional<ProcessEvent> take_output(PipeReader *out, PipeReader *err) {
  if (out && out->open())
    if (auto bytes = out->take()) return ProcessEvent{ProcessEvent::Kind::Stdout, std::move(*bytes), {}, {}};
  if (err && err->open())
    if (auto bytes = err->take()) return ProcessEvent{ProcessEvent::Kind::Stderr, std::move(*bytes), {}, {}};
  return std::nullopt;
}

void add_events(std::vector<HANDLE> &handles, PipeReader *out, PipeReader *err) {
  if (out && out->open()) handles.push_back(out->event());
  if (err && err->open()) handles.push_back(err->event());
}

} // namespace molvarin::platform::windows
