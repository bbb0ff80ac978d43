// The address goes to the shell's "open" verb, which hands it to the browser
// the player chose; the caller has checked that it is a web address, so no
// file or program is ever opened this way.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "support/process/browser.hpp"
#include "support/system/win32.hpp"

namespace molvarin::platform {

char path_list_separator() { return ';'; }

std::optional<std::string> runs_through_a_shell(const std::string &program) {
  auto dot = program.find_last_of("./\\");
  if (dot == std::string::npos || program[dot] != '.') return std::nullopt;
  std::string ext = program.substr(dot + 1);
  for (auto &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "bat" || ext == "cmd") return "a batch file runs through cmd.exe, which reads the address as commands";
  return std::nullopt;
}

Status open_with_system_browser(const std::string &url) {
  if (!is_browser_address(url)) return err("not a web address: " + url);
  // The shell's handlers may be COM objects: this thread needs COM for the call.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring wide = win32::wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL opened = ::ShellExecuteExW(&info);
  std::string why = opened ? "" : win32::last_error_text();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) return err("the system's browser: " + why);
  return {};
}

} // namespace molvarin::platform
