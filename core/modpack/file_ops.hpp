// File operations of the install steps, each failing with the system's bare
// error text (e.g. "No such file or directory (os error 2)").
#pragma once

#include <filesystem>
#include <vector>

#include "support/result.hpp"

namespace molvarin::modpack::files {

namespace stdfs = std::filesystem;

// Something (file, folder or link) is there; links are not followed.
bool present(const stdfs::path &p);
// A symbolic link is there (whatever it points to).
bool is_link(const stdfs::path &p);
Status make_dirs(const stdfs::path &p);
// A folder with all its content, or a file; nothing there is fine.
Status remove_all(const stdfs::path &p);
// A rename; where from and to lie on different file systems, a copy beside
// to that takes its name only when whole, and then the deletion of from. A
// failed copy leaves from as it was and nothing at to.
Status move(const stdfs::path &from, const stdfs::path &to);
Result<std::vector<stdfs::directory_entry>> list_dir(const stdfs::path &dir);

} // namespace molvarin::modpack::files
