#include "file_ops.hpp"

#include "support/files/fs.hpp"

namespace molvarin::modpack::files {

namespace {
Error io_error(const std::error_code &ec) { return err(fs::os_error_text(ec)); }
} // namespace

bool present(const stdfs::path &p) {
  std::error_code ec;
  return stdfs::symlink_status(p, ec).type() != stdfs::file_type::not_found && !ec;
}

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
