// A copy of the built launcher in a folder of its own, with a shell script as
// its launcher-sidecar, so a --headless run talks to a sidecar the test wrote.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/files/fs.hpp"
#include "support/system/system.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {

// Copies the launcher into dir and returns the copy's path. With a script, it
// becomes dir/launcher-sidecar (made executable); without one there is no sidecar.
inline std::filesystem::path install_launcher_copy(const std::filesystem::path &dir,
                                                   const std::string *sidecar_script = nullptr) {
  namespace stdfs = std::filesystem;
  stdfs::create_directories(dir);
  stdfs::path exe = dir / "molvarin-launcher";
  stdfs::copy_file(MOLVARIN_LAUNCHER_EXE, exe, stdfs::copy_options::overwrite_existing);
  if (sidecar_script) {
    stdfs::path sidecar = dir / "launcher-sidecar";
    write_text(sidecar, *sidecar_script);
    stdfs::permissions(sidecar, stdfs::perms::owner_all, stdfs::perm_options::add);
  }
  return exe;
}

// The same with a program (copied) as its sidecar, under this system's
// program names; for systems without a shell.
inline std::filesystem::path install_launcher_with_sidecar(const std::filesystem::path &dir,
                                                           const std::filesystem::path &sidecar) {
  namespace stdfs = std::filesystem;
  stdfs::create_directories(dir);
  stdfs::path exe = dir / platform::executable_file_name("molvarin-launcher");
  for (auto [from, to] : {std::pair<stdfs::path, stdfs::path>{MOLVARIN_LAUNCHER_EXE, exe},
                          {sidecar, dir / platform::executable_file_name("launcher-sidecar")}})
    if (auto ec = fs::copy_file_replacing(from, to)) throw std::runtime_error("cannot copy " + from.string());
  return exe;
}

} // namespace molvarin::testing
