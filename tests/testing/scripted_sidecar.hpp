// A copy of the built launcher in a folder of its own, with a sidecar the
// test wrote beside it, so a --headless run talks to that sidecar: a shell
// script (install_launcher_copy, Linux only), a program of the test's
// (install_launcher_with_sidecar), or the scripted sidecar program with its
// steps (install_launcher_with_scripted_sidecar).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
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

#ifdef MOLVARIN_SCRIPTED_SIDECAR_EXE
// The steps of tests/testing/scripted_sidecar (its comment says what each does).
class SidecarSteps {
public:
  SidecarSteps &out(std::string_view bytes) { return add("out " + hex(bytes)); }
  SidecarSteps &err(std::string_view bytes) { return add("err " + hex(bytes)); }
  SidecarSteps &read() { return add("read"); }
  SidecarSteps &read_all() { return add("read-all"); }
  SidecarSteps &record(const std::filesystem::path &file, std::string_view reply) {
    return add("record " + hex(fs::path_text(file)) + " " + hex(reply));
  }
  SidecarSteps &pid() { return add("pid"); }
  SidecarSteps &hold_output(int seconds) { return add("hold-output " + std::to_string(seconds)); }
  SidecarSteps &sleep(int seconds) { return add("sleep " + std::to_string(seconds)); }
  SidecarSteps &exit(int code) { return add("exit " + std::to_string(code)); }
  SidecarSteps &kill_self() { return add("kill-self"); }
  const std::string &text() const { return text_; }

private:
  template <class Bytes> static std::string hex(const Bytes &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (auto c : bytes) {
      out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
      out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
  }
  SidecarSteps &add(const std::string &line) {
    text_ += line + "\n";
    return *this;
  }
  std::string text_;
};

// The scripted sidecar as dir/launcher-sidecar (.exe on Windows) with its
// steps; returns its path.
inline std::filesystem::path install_scripted_sidecar(const std::filesystem::path &dir, const SidecarSteps &steps) {
  namespace stdfs = std::filesystem;
  stdfs::create_directories(dir);
  stdfs::path sidecar = dir / platform::executable_file_name("launcher-sidecar");
  if (auto ec = fs::copy_file_replacing(MOLVARIN_SCRIPTED_SIDECAR_EXE, sidecar))
    throw std::runtime_error("cannot copy the scripted sidecar: " + ec.message());
  write_text(dir / "sidecar.steps", steps.text());
  return sidecar;
}

// A copy of the launcher in dir under this system's name, and beside it the
// scripted sidecar when steps are given (none: no sidecar); returns the
// launcher copy's path.
inline std::filesystem::path install_launcher_with_scripted_sidecar(const std::filesystem::path &dir,
                                                                    const SidecarSteps *steps) {
  namespace stdfs = std::filesystem;
  stdfs::create_directories(dir);
  stdfs::path exe = dir / platform::executable_file_name("molvarin-launcher");
  if (auto ec = fs::copy_file_replacing(MOLVARIN_LAUNCHER_EXE, exe))
    throw std::runtime_error("cannot copy the launcher: " + ec.message());
  if (steps) install_scripted_sidecar(dir, *steps);
  return exe;
}
#endif

} // namespace molvarin::testing
