/*
 * Walks a path one component at a time with lstat, so a link is seen as a link before it is
 * followed. The walk keeps the path reached so far and a flag that ends system lookups once a
 * component is absent; a dangling link starts a nested walk on its target with one fewer link
 * allowed. The remaining functions each examine or change a single entry, and failures of system
 * calls come back as text built from errno.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fs.hpp"
#include "paths.hpp"
#include "unique_fd.hpp"

namespace molvarin::fs {

namespace stdfs = std::filesystem;

EntryKind entry_kind(const stdfs::path &p) {
  struct stat st {};
  // ENOTDIR means something above p is not a folder, so nothing can exist at p. Other failures,
  // such as a folder that may not be searched, leave the question open and give Other.
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

namespace {

Result<stdfs::path> resolve(const stdfs::path &p, int links_left) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(p, ec);
  if (ec) return err(os_error_text(ec));
  stdfs::path cur = abs.root_path();
  bool missing = false; // from here on the components are only appended
  for (const auto &part : abs.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Links before this point are already replaced by their targets, so this is the real parent:
      // with /a/l linking to /x/y, /a/l/../b becomes /x/b, not /a/b.
      cur = cur.parent_path();
      continue;
    }
    stdfs::path next = cur / part;
    if (missing) {
      cur = next;
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return err(path_text(next) + ": " + os_error_text(errno));
      missing = true;
      cur = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      cur = next;
      continue;
    }
    std::unique_ptr<char, decltype(&::free)> real(::realpath(next.c_str(), nullptr), &::free);
    if (real) {
      cur = real.get();
      continue;
    }
    // Saved now because read_symlink can overwrite errno.
    int e = errno;
    stdfs::path target = stdfs::read_symlink(next, ec);
    // Only a link whose target is absent goes on; a cycle stops here with the ELOOP from realpath.
    if (e != ENOENT || ec || links_left == 0)
      return err(path_text(next) + " is a link that cannot be followed: " + os_error_text(ec ? ec.value() : e));
    // A link to a folder that is not there (yet, or for a moment during a
    // swap): its target is where things go, when the folder above it exists.
    TRY_ASSIGN(stdfs::path resolved, resolve(target.is_absolute() ? target : cur / target, links_left - 1));
    struct stat above {};
    if (::stat(resolved.parent_path().c_str(), &above) != 0 || !S_ISDIR(above.st_mode))
      return err(path_text(next) + " is a link to " + path_text(target) +
                 ", which cannot be reached: " + os_error_text(ENOENT));
    cur = resolved;
    // The target may have appeared since realpath failed; the components after it are then looked
    // up again.
    missing = entry_kind(cur) == EntryKind::Missing;
  }
  return cur.lexically_normal();
}

} // namespace

Result<stdfs::path> resolve_path(const stdfs::path &p) { return resolve(p, 40); }

Result<bool> same_file_system(const stdfs::path &a, const stdfs::path &b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0) return err(path_text(a) + ": " + os_error_text(errno));
  if (::stat(b.c_str(), &sb) != 0) return err(path_text(b) + ": " + os_error_text(errno));
  return sa.st_dev == sb.st_dev;
}

Status cut_file(const stdfs::path &p, uint64_t size) {
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  // Type and size come from the open descriptor, so the file examined is the one cut even if p is
  // renamed meanwhile.
  if (!S_ISREG(st.st_mode)) return err(os_error_text(EINVAL));
  // Without this test ftruncate would lengthen a shorter file with zeros.
  if (static_cast<uint64_t>(st.st_size) <= size) return {};
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return err(os_error_text(errno));
  return {};
}

} // namespace molvarin::fs
