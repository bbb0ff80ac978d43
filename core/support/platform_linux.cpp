#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "fs.hpp"
#include "platform.hpp"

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

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p.parent_path();
}

uint64_t total_physical_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

} // namespace molvarin::platform
