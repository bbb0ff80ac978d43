/*
 * Reads, replaces and appends whole files over POSIX calls, and checks or repairs UTF-8 text. A
 * replacement goes through a uniquely named sibling file that is written, flushed, closed and only
 * then renamed, so the order of those steps carries the guarantee. System calls report through
 * errno, which is turned into text at once or saved before a cleanup call can change it.
 */
#include "fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace molvarin::fs {

std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code &ec) {
  // In these two categories the value is an errno number here, so both overloads give the same
  // text; other categories keep their own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

Result<std::string> read_file(const stdfs::path &p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal arrived before any byte was read, so the read is simply repeated.
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    // write may take fewer bytes than asked; the loop goes on with what is left.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::ostringstream s;
  // The process id separates processes, the counter separates calls within one, and the random
  // number makes a clash with a leftover file of an earlier process unlikely.
  s << ".tmp-" << ::getpid() << "-" << counter++ << "-" << rd();
  return s.str();
}
} // namespace

Status write_file_atomic(const stdfs::path &p, std::string_view bytes, Privacy privacy) {
  stdfs::path tmp = p;
  tmp += temp_suffix();
  mode_t mode = privacy == Privacy::OwnerOnly ? 0600 : 0644;
  // O_EXCL fails on an existing name instead of writing into it. The umask can still clear bits of
  // mode.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error_text(errno));
  Status w = write_all(fd, bytes);
  // The data must be on disk before the rename, or a crash could leave the new name on incomplete
  // content. Each later step runs only while w is ok, apart from the close, and the first error is
  // the one returned.
  if (w.ok() && ::fsync(fd) != 0) w = err(os_error_text(errno));
  if (::close(fd) != 0 && w.ok()) w = err(os_error_text(errno));
  if (w.ok() && ::rename(tmp.c_str(), p.c_str()) != 0) w = err(os_error_text(errno));
  if (!w.ok()) ::unlink(tmp.c_str());
  return w;
}

Status append_file(const stdfs::path &p, std::string_view bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return err(os_error_text(errno));
  // One write call: with O_APPEND the whole buffer lands at the end in one piece.
  ssize_t n;
  // Only an interrupted call that wrote nothing is repeated. A partial write is reported rather
  // than continued, since a second call could land after another writer's bytes.
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  int e = errno;
  ::close(fd);
  if (n < 0) return err(os_error_text(e));
  if (static_cast<size_t>(n) < bytes.size()) return err("short write");
  return {};
}

Status create_dirs(const stdfs::path &p) {
  std::error_code ec;
  stdfs::create_directories(p, ec);
  if (ec) return err(os_error_text(ec));
  return {};
}

bool exists(const stdfs::path &p) {
  std::error_code ec;
  // A failed lookup, for example for lack of permission, also counts as false.
  return stdfs::exists(p, ec);
}

// Decodes each sequence to its code point and then checks the range, e.g. E2 82 AC gives 0x20AC.
// Empty input is valid.
bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      i++;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; k++) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past the Unicode range: C0 AF decodes to 0x2F,
    // which needs only one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  // Follows the maximal-subpart rule: each invalid sequence prefix becomes one U+FFFD.
  static const char kRepl[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      i++;
      continue;
    }
    size_t len = 0;
    // Bounds for the second byte only. Narrowing them for E0, ED, F0 and F4 rules out overlong
    // forms, surrogates and values above 0x10FFFF without decoding.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kRepl;
      i++;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < s.size(); k++) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (cc < l || cc > h) break;
    }
    if (k == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kRepl;
      // Skips only the bytes that matched, so the offending byte is examined afresh: E2 82 41
      // becomes one U+FFFD followed by "A".
      i += k;
    }
  }
  return out;
}

std::string path_text(const stdfs::path &p) { return utf8_lossy(p.native()); }

} // namespace molvarin::fs
