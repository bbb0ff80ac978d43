#include "file_ops.hpp"

#include <cerrno>

#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"

namespace molvarin::modpack::files {

namespace {
Error io_error(const std::error_code &ec) { return err(fs::os_error_text(ec)); }

// The bytes and permission bits of one file; errors are the system's own
// (a full disk says so).
Status copy_one_file(const stdfs::path &from, const stdfs::path &to) {
  TRY_ASSIGN(fs::UniqueFd in, fs::open_file(from, fs::OpenFor::Read, {true, 0600}));
  TRY_ASSIGN(fs::UniqueFd out, fs::open_file(to, fs::OpenFor::Replace, {true, 0600}));
  std::string buf(1 << 16, '\0');
  for (;;) {
    TRY_ASSIGN(size_t n, fs::read_some(in.get(), buf.data(), buf.size()));
    if (n == 0) break;
    TRY_STATUS(fs::write_all(out.get(), std::string_view(buf.data(), n)));
  }
  std::error_code ec;
  auto perms = stdfs::symlink_status(from, ec).permissions();
  if (!ec) TRY_STATUS(fs::set_permissions(out.get(), static_cast<unsigned>(perms)));
  if (!out.close()) return err(fs::os_error_text(errno));
  return {};
}

// Links are copied as links, never followed out of the tree.
Status copy_tree(const stdfs::path &from, const stdfs::path &to) {
  std::error_code ec;
  switch (fs::entry_kind(from)) {
  case fs::EntryKind::Link:
    stdfs::copy_symlink(from, to, ec);
    break;
  case fs::EntryKind::Directory: {
    stdfs::create_directory(to, ec);
    if (ec) break;
    TRY_ASSIGN(auto entries, list_dir(from));
    for (const auto &e : entries)
      TRY_STATUS(copy_tree(e.path(), to / e.path().filename()));
    break;
  }
  default:
    return copy_one_file(from, to);
  }
  if (ec) return io_error(ec);
  return {};
}

Status copy_then_delete(const stdfs::path &from, const stdfs::path &to) {
  // Joined as paths, so a name in any letters stays itself on Windows too.
  stdfs::path name = ".";
  name += to.filename();
  name += ".molvarin-copy";
  stdfs::path part = to.parent_path() / name;
  TRY_STATUS(files::remove_all(part));
  if (Status st = copy_tree(from, part); !st.ok()) {
    (void)files::remove_all(part);
    return st;
  }
  std::error_code ec;
  stdfs::rename(part, to, ec);
  if (ec) {
    (void)files::remove_all(part);
    return io_error(ec);
  }
  // The copy is whole at its place; what stays of from is only a second copy.
  (void)files::remove_all(from);
  return {};
}

} // namespace

bool present(const stdfs::path &p) { return fs::entry_kind(p) != fs::EntryKind::Missing; }

bool is_link(const stdfs::path &p) { return fs::entry_kind(p) == fs::EntryKind::Link; }

Status make_dirs(const stdfs::path &p) {
  std::error_code ec;
  stdfs::create_directories(p, ec);
  if (ec) return io_error(ec);
  return {};
}

Status remove_all(const stdfs::path &p) {
  std::error_code ec;
  stdfs::remove_all(p, ec);
  if (ec) return io_error(ec);
  return {};
}

Status move(const stdfs::path &from, const stdfs::path &to) {
  std::error_code ec;
  stdfs::rename(from, to, ec);
  if (ec == std::errc::cross_device_link) return copy_then_delete(from, to);
  if (ec) {
    // Windows refuses to move a folder to another drive with "access denied",
    // not as a move across devices: the drives are asked.
    auto same = fs::same_file_system(from, to.parent_path());
    if (same.ok() && !*same) return copy_then_delete(from, to);
    return io_error(ec);
  }
  return {};
}

Result<std::vector<stdfs::directory_entry>> list_dir(const stdfs::path &dir) {
  std::vector<stdfs::directory_entry> out;
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec), end;
  if (ec) return io_error(ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return io_error(ec);
    out.push_back(*it);
  }
  // A failed increment ends the loop by making the iterator equal to end, so its error shows up
  // here.
  if (ec) return io_error(ec);
  return out;
}

} // namespace molvarin::modpack::files
