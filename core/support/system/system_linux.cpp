#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "support/files/fs.hpp"
#include "system.hpp"

namespace molvarin::platform {

std::optional<std::string> env_utf8(const char *name) {
  const char *v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!fs::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::filesystem::path> known_roaming_dir() {
  if (auto x = env_utf8("XDG_CONFIG_HOME"); x && !x->empty()) return std::filesystem::path(*x);
  if (auto h = env_utf8("HOME"); h && !h->empty()) return std::filesystem::path(*h) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir_without_appdata() { return known_roaming_dir(); }

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p.parent_path();
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

uint64_t total_physical_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

std::optional<SystemName> system_name() {
  utsname u{};
  if (::uname(&u) != 0) return std::nullopt;
  return SystemName{u.machine, u.release};
}

void survive_closed_pipes() { ::signal(SIGPIPE, SIG_IGN); }

std::FILE *claim_stdout() {
  std::fflush(stdout);
  int proto = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (proto < 0) return stdout;
  if (::dup2(2, 1) < 0) {
    ::close(proto);
    return stdout;
  }
  std::FILE *out = ::fdopen(proto, "w");
  return out ? out : stdout;
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

std::string executable_file_name(const std::string &base) { return base; }

const char *java_exe_name() { return "java"; }

const char *adoptium_os() { return "linux"; }

const char *class_path_separator() { return ":"; }

const char *game_os_name() { return "linux"; }

const char *adoptium_arch() {
  struct utsname u;
  if (::uname(&u) == 0 && std::string(u.machine) == "aarch64") return "aarch64";
  return "x64";
}

Result<std::filesystem::path> private_temp_dir() {
  // The shared /tmp lets other users plant files and links under a fixed name.
  std::filesystem::path dir = temp_dir() / ("molvarin-launcher-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(fs::os_error_text(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return err(fs::os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return err(fs::path_text(dir) + " is not a private folder of this user");
  return dir;
}

const char *launcher_installer_name() { return "molvarin_launcher_setup.AppImage"; }

Status make_executable(const std::filesystem::path &file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return err(fs::os_error_text(errno));
  mode_t mode = st.st_mode | S_IXUSR | (st.st_mode & S_IRGRP ? S_IXGRP : 0) | (st.st_mode & S_IROTH ? S_IXOTH : 0);
  if (::chmod(file.c_str(), mode & 07777) != 0) return err(fs::os_error_text(errno));
  return {};
}

} // namespace molvarin::platform
