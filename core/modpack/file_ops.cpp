#include "file_ops.hpp"

#include "support/files/fs.hpp"
#include "support/files/paths.hpp"

namespace molvarin::modpack::files {

namespace {
Error io_error(const std::error_code &ec) { return err(fs::os_error_text(ec)); }

// Links are copied as links, never followed out of the tree.
Status copy_tree(const stdfs::path &from, const stdfs::path &to) {
  std::error_code ec;
  switch (fs::entry_kind(from)) {
  case fs::EntryKind::Link:
    stdfs::copy_symlink(from, to, ec);
    break;
  case fs::EntryKind::Directory:
    stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
    break;
  default:
    stdfs::copy_file(from, to, ec);
    break;
  }
  if (ec) return io_error(ec);
  return {};
}

Status copy_then_delete(const stdfs::path &from, const stdfs::path &to) {
  stdfs::path part = to.parent_path() / ("." + to.filename().string() + ".molvarin-copy");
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
  if (ec) return io_error(ec);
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
  if (ec) return io_error(ec);
  return out;
}

} // namespace molvarin::modpack::files
