// A fresh temporary folder per test, with APPDATA pointed inside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace molvarin::testing {

std::filesystem::path make_temp_dir(const std::string &prefix = "molvarin-test");

// The variable that moves the system's temp folder: Windows reads TMP first.
#ifdef _WIN32
inline constexpr const char *kTempDirVariable = "TMP";
#else
inline constexpr const char *kTempDirVariable = "TMPDIR";
#endif

// Sets (or unsets) an environment variable for the scope, restoring it after.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// Base fixture: tmp() is a new folder, APPDATA = tmp()/appdata. No session
// bus is reachable (XDG_RUNTIME_DIR = tmp()/run, no bus address), so nothing a
// test starts can reach the desktop's keyring.
class TempAppData : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path &tmp() const { return tmp_; }
  std::filesystem::path appdata() const { return tmp_ / "appdata"; }
  std::filesystem::path data_dir() const { return appdata() / "MolvarinLauncher"; }

private:
  std::filesystem::path tmp_;
  std::optional<ScopedEnv> env_, bus_, runtime_;
};

std::string read_text(const std::filesystem::path &p);
void write_text(const std::filesystem::path &p, const std::string &text);
// An installed instance as a player leaves it: an old mod, the package
// marker, and the player's options, world and two shader packs.
void write_player_instance(const std::filesystem::path &instance);

} // namespace molvarin::testing
