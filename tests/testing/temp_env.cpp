/*
 * Gives tests a folder and environment of their own and puts both back afterwards. The fixture
 * makes the folder first, then points variables into it through ScopedEnv objects, whose
 * destructors restore the old values before the folder is deleted. The text helpers read and write
 * whole files in binary mode, so line endings stay as given.
 */
#include "temp_env.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>

namespace molvarin::testing {

namespace {
// The C runtime's environment, which the system's follows on both platforms.
void put_env(const std::string &name, const std::optional<std::string> &value) {
#ifdef _WIN32
  // An empty value removes the variable here: "" can only be had through the system call.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  // nullopt unsets the variable, while an empty string leaves it set but empty.
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
#endif
}
} // namespace

std::filesystem::path make_temp_dir(const std::string &prefix) {
  static std::mt19937_64 rng{std::random_device{}()};
  for (int i = 0; i < 100; i++) {
    auto dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(rng() % 1000000000));
    std::error_code ec;
    // create_directory gives false for a name that already exists, so a folder is never shared: a
    // clash just draws another number, up to 100 times.
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      return dir;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before put_env, which may invalidate the pointer from getenv. If there
  // was none, old_ stays nullopt and the destructor unsets the variable.
  if (const char *old = std::getenv(name_.c_str())) old_ = old;
  put_env(name_, value);
}

ScopedEnv::~ScopedEnv() { put_env(name_, old_); }

void TempAppData::SetUp() {
  tmp_ = make_temp_dir();
  std::filesystem::create_directories(appdata());
  env_.emplace("APPDATA", appdata().string());
  std::filesystem::create_directories(tmp_ / "run");
  std::filesystem::permissions(tmp_ / "run", std::filesystem::perms::owner_all);
  bus_.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  runtime_.emplace("XDG_RUNTIME_DIR", (tmp_ / "run").string());
}

void TempAppData::TearDown() {
  runtime_.reset();
  bus_.reset();
  env_.reset();
  std::error_code ec;
  // A test may have taken rights from the folder itself; without them its entries could not be
  // removed. Errors go to ec, so cleanup does not throw.
  std::filesystem::permissions(tmp_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(tmp_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path &p, const std::string &text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

void write_player_instance(const std::filesystem::path &instance) {
  write_text(instance / "mods/old.jar", "old");
  write_text(instance / ".launcher/modpack_manifest.json", "{}");
  write_text(instance / "options.txt", "player options");
  write_text(instance / "saves/world/level.dat", "player world");
  write_text(instance / "shaderpacks/A.zip", "player A");
  write_text(instance / "shaderpacks/B.zip", "player B");
}

} // namespace molvarin::testing
