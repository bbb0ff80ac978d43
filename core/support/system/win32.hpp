// What the Windows platform files share: UTF-8 and UTF-16 text, and the
// system's own text for an error code. Included from *_windows.cpp only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace molvarin::win32 {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// "The system cannot find the file specified. (os error 2)"
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

// Winsock for this process, started once (every socket call needs it first).
void start_winsock();

// A handle that closes itself.
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle &&o) noexcept : h_(o.release()) {}
  Handle &operator=(Handle &&o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

private:
  HANDLE h_ = nullptr;
};

} // namespace molvarin::win32
