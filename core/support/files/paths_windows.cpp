// What a path names, over the Win32 calls: attributes for the kind of entry,
// GetFinalPathNameByHandleW for the folder behind a link.
#include <cerrno>
#include <string>

#include "fs.hpp"
#include "paths.hpp"
#include "support/system/win32.hpp"

namespace molvarin::fs {

namespace stdfs = std::filesystem;

namespace {

bool is_missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

// A handle for the entry's metadata only, folders included; follow: through a
// link to what it points to, else the link itself.
win32::Handle open_entry(const stdfs::path &p, bool follow, DWORD access = FILE_READ_ATTRIBUTES) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return win32::Handle(::CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, flags, nullptr));
}

// The path the system gives for an open handle, without the "\\?\" prefix
// it puts before it.
Result<stdfs::path> final_path(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return err(win32::last_error_text());
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
    buf = L"\\\\" + buf.substr(8);
  else if (buf.rfind(L"\\\\?\\", 0) == 0)
    buf = buf.substr(4);
  return stdfs::path(buf);
}

Result<stdfs::path> resolve(const stdfs::path &p, int links_left) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(p, ec);
  if (ec) return err(os_error_text(ec));
  stdfs::path cur = abs.root_path();
  bool missing = false; // from here on the components are only appended
  for (const auto &part : abs.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      cur = cur.parent_path();
      continue;
    }
    stdfs::path next = cur / part;
    if (missing) {
      cur = next;
      continue;
    }
    DWORD attrs = ::GetFileAttributesW(next.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      DWORD code = ::GetLastError();
      if (!is_missing(code)) return err(path_text(next) + ": " + win32::error_text(code));
      missing = true;
      cur = next;
      continue;
    }
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
      cur = next;
      continue;
    }
    if (win32::Handle h = open_entry(next, true)) {
      TRY_ASSIGN(cur, final_path(h.get()));
      continue;
    }
    DWORD code = ::GetLastError();
    stdfs::path target = stdfs::read_symlink(next, ec);
    if (!is_missing(code) || ec || links_left == 0)
      return err(path_text(next) +
                 " is a link that cannot be followed: " + (ec ? os_error_text(ec) : win32::error_text(code)));
    // A link to a folder that is not there (yet, or for a moment during a
    // swap): its target is where things go, when the folder above it exists.
    TRY_ASSIGN(stdfs::path resolved, resolve(target.is_absolute() ? target : cur / target, links_left - 1));
    DWORD above = ::GetFileAttributesW(resolved.parent_path().c_str());
    if (above == INVALID_FILE_ATTRIBUTES || !(above & FILE_ATTRIBUTE_DIRECTORY))
      return err(path_text(next) + " is a link to " + path_text(target) +
                 ", which cannot be reached: " + os_error_text(ENOENT));
    cur = resolved;
    missing = entry_kind(cur) == EntryKind::Missing;
  }
  return cur.lexically_normal();
}

} // namespace

EntryKind entry_kind(const stdfs::path &p) {
  DWORD attrs = ::GetFileAttributesW(p.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return is_missing(::GetLastError()) ? EntryKind::Missing : EntryKind::Other;
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

Result<stdfs::path> resolve_path(const stdfs::path &p) { return resolve(p, 40); }

Result<bool> same_file_system(const stdfs::path &a, const stdfs::path &b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  win32::Handle ha = open_entry(a, true);
  if (!ha || !::GetFileInformationByHandle(ha.get(), &ia)) return err(path_text(a) + ": " + win32::last_error_text());
  win32::Handle hb = open_entry(b, true);
  if (!hb || !::GetFileInformationByHandle(hb.get(), &ib)) return err(path_text(b) + ": " + win32::last_error_text());
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber;
}

Status cut_file(const stdfs::path &p, uint64_t size) {
  win32::Handle h = open_entry(p, false, GENERIC_READ | GENERIC_WRITE);
  if (!h) return err(win32::last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return err(win32::last_error_text());
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return err(os_error_text(EINVAL));
  uint64_t have = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (have <= size) return {};
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get()))
    return err(win32::last_error_text());
  return {};
}

} // namespace molvarin::fs
