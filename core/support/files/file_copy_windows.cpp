// Copies, links and swaps for world backups over the Win32 calls. CopyFileExW
// keeps the modification time and lets the system share blocks where the file
// system does (ReFS block cloning); it does not say whether it did.
#include <string>

#include "file_copy.hpp"
#include "fs.hpp"
#include "support/system/win32.hpp"

namespace molvarin::fs {

namespace {

Error win_error() { return err(win32::last_error_text()); }

win32::Handle open_entry(const std::filesystem::path &p, DWORD access, DWORD share) {
  return win32::Handle(::CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

Result<CopyMethod> copy_file_clone(const std::filesystem::path &src, const std::filesystem::path &dst,
                                   CopyFileOptions options) {
  DWORD attrs = ::GetFileAttributesW(src.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return win_error();
  if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return err("Not a regular file: " + path_text(src));
  // Fails when dst exists; a copy that fails part way is removed by the system.
  if (!::CopyFileExW(src.c_str(), dst.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) return win_error();
  DWORD copied = ::GetFileAttributesW(dst.c_str());
  DWORD wanted = copied;
  if (options.read_only) wanted |= FILE_ATTRIBUTE_READONLY;
  if (options.owner_writable) wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (copied != INVALID_FILE_ATTRIBUTES && wanted != copied && !::SetFileAttributesW(dst.c_str(), wanted)) {
    Error e = win_error();
    ::SetFileAttributesW(dst.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(dst.c_str());
    return e;
  }
  return CopyMethod::Bytes;
}

Status hard_link(const std::filesystem::path &existing, const std::filesystem::path &link) {
  if (!::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) return win_error();
  return {};
}

// Windows has no swap of two names in one step: the caller's two renames.
Result<bool> exchange_paths(const std::filesystem::path &a, const std::filesystem::path &b) {
  for (const auto *p : {&a, &b})
    if (::GetFileAttributesW(p->c_str()) == INVALID_FILE_ATTRIBUTES) return win_error();
  return false;
}

std::optional<EntryStat> entry_stat(const std::filesystem::path &p) {
  win32::Handle h = open_entry(p, FILE_READ_ATTRIBUTES, kShareAll);
  if (!h) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  EntryStat e;
  e.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryStat::Kind::Other
           : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryStat::Kind::Folder
                                                                  : EntryStat::Kind::File;
  e.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  uint64_t ticks =
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  constexpr int64_t kEpochTicks = 116444736000000000LL; // 1601-01-01 to 1970-01-01 in 100 ns
  e.mtime_ns = (static_cast<int64_t>(ticks) - kEpochTicks) * 100;
  e.device = info.dwVolumeSerialNumber;
  e.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  e.links = info.nNumberOfLinks;
  return e;
}

Result<bool> locked_by_other(const std::filesystem::path &file) {
  win32::Handle h(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    // Opened without sharing by its holder.
    if (code == ERROR_SHARING_VIOLATION) return true;
    return err(win32::error_text(code));
  }
  // Java's FileChannel.lock is a LockFileEx range lock: a shared lock over
  // the whole file fails against any exclusive one.
  OVERLAPPED ov{};
  if (::LockFileEx(h.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov)) {
    ::UnlockFileEx(h.get(), 0, MAXDWORD, MAXDWORD, &ov);
    return false;
  }
  DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return true;
  return err(win32::error_text(code));
}

} // namespace molvarin::fs
