#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/files/fs.hpp"
#include "system.hpp"
#include "win32.hpp"

namespace molvarin::platform {

std::optional<std::string> env_utf8(const char *name) {
  std::wstring wname = win32::wide(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  // Unpaired surrogates are no Unicode text.
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()), nullptr, 0,
                            nullptr, nullptr) == 0 &&
      !value.empty())
    return std::nullopt;
  return win32::utf8(value);
}

std::optional<std::filesystem::path> known_roaming_dir() {
  wchar_t *path = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)) && path)
    out = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return out;
}

std::optional<std::filesystem::path> config_dir_without_appdata() { return std::nullopt; }

std::optional<std::filesystem::path> executable_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf).parent_path();
    }
    buf.resize(buf.size() * 2);
  }
}

uint32_t current_process_id() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

uint64_t total_physical_memory() {
  MEMORYSTATUSEX st{};
  st.dwLength = sizeof st;
  if (!::GlobalMemoryStatusEx(&st)) return 0;
  return st.ullTotalPhys;
}

std::optional<SystemName> system_name() {
  // GetVersionEx answers what the manifest claims: RtlGetVersion tells the truth.
  using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
  auto rtl = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!rtl || rtl(&v) != 0) return std::nullopt;
  SYSTEM_INFO si{};
  ::GetNativeSystemInfo(&si);
  std::string machine = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? "x86_64"
                        : si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? "aarch64"
                        : si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? "x86"
                                                                                    : "unknown";
  return SystemName{machine, std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion)};
}

// A write to a pipe whose reader has gone fails (ERROR_NO_DATA); nothing ends the process.
void survive_closed_pipes() {}

std::FILE *claim_stdout() {
  std::fflush(stdout);
  int proto = ::_dup(1);
  if (proto < 0) return stdout;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(proto)), HANDLE_FLAG_INHERIT, 0);
  // The copy keeps descriptor 1's text mode, which would turn each "\n" of the
  // protocol into "\r\n"; "wb" below does not change it.
  ::_setmode(proto, _O_BINARY);
  if (::_dup2(2, 1) < 0) {
    ::_close(proto);
    return stdout;
  }
  // Children started with our standard output get the error stream as well.
  ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
  std::FILE *out = ::_fdopen(proto, "wb");
  return out ? out : stdout;
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  if (!ec) return p;
  wchar_t buf[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  return n ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path(L"C:\\Windows\\Temp");
}

std::string executable_file_name(const std::string &base) { return base + ".exe"; }

const char *java_exe_name() { return "java.exe"; }

const char *adoptium_os() { return "windows"; }

const char *class_path_separator() { return ";"; }

const char *game_os_name() { return "windows"; }

const char *adoptium_arch() {
  SYSTEM_INFO si{};
  ::GetNativeSystemInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? "aarch64" : "x64";
}

// The user's own temp folder (in the profile) is reachable by the user only.
Result<std::filesystem::path> private_temp_dir() {
  std::filesystem::path dir = temp_dir() / "molvarin-launcher";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(fs::os_error_text(ec));
  DWORD attrs = ::GetFileAttributesW(dir.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return err(win32::last_error_text());
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return err(fs::path_text(dir) + " is not a private folder of this user");
  return dir;
}

const char *launcher_installer_name() { return "molvarin_launcher_setup.exe"; }

// Any file can be run here.
Status make_executable(const std::filesystem::path &file) {
  if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return err(win32::last_error_text());
  return {};
}

} // namespace molvarin::platform
