// A loopback game host for the sidecar tests: version list, version files,
// libraries, client jar (the compiled demo game), asset objects; files can
// be served wrong once or left missing.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sidecar_driver.hpp"
#include "support/json/json.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {

// What the sidecar does this system's way: the class path's separator, the
// game's name for the system, and the old-layout natives file it unpacks.
#ifdef _WIN32
inline constexpr char kClassPathSeparator = ';';
inline constexpr const char *kGameOs = "windows";
inline constexpr const char *kNativeFile = "demo.dll";
#else
inline constexpr char kClassPathSeparator = ':';
inline constexpr const char *kGameOs = "linux";
inline constexpr const char *kNativeFile = "libdemo.so";
#endif
// A path as the tests compare it: Windows takes '\\' and '/' alike.
std::string slashes(std::string path);

std::string sha1_of(const std::string &bytes);
std::string read_binary(const std::filesystem::path &p);
// The demo game's client jar and the compiled installer class.
std::string fake_client_jar();
std::string fake_installer_class();
// A Forge-style installer jar (its folder made) that runs the fake installer
// with this install_profile.json and version.json, plus extra members
// (maven/ libraries).
void write_forge_installer(const std::filesystem::path &jar, const json &profile, const json &version,
                           const std::vector<ZipItem> &extra = {});

struct Served {
  std::string bytes;
  int corrupt_next = 0; // this many requests get damaged bytes first
  int requests = 0;
};

class GameHost {
public:
  GameHost();
  void put(const std::string &path, std::string bytes, int corrupt_next = 0);
  int requests(const std::string &path);
  void corrupt_next(const std::string &path, int times);
  std::string url(const std::string &path) const { return server.url(path); }
  std::string meta() const { return server.url("/meta"); }
  std::string resources() const { return server.url("/resources"); }

  // {"sha1","size","url"} of a file now served at path.
  json entry(const std::string &path, const std::string &bytes);
  // A small jar served under /libraries/<maven path>; returns its library entry.
  json library(const std::string &name, const std::string &maven_path, const json &rules = nullptr);
  // A game version like the modern vanilla ones (without publishing it), with
  // natives for Linux and Windows.
  json vanilla(const std::string &id, int assets = 5);
  // Serves the version file and lists it in the version list.
  void publish(const json &version);

  LoopbackServer server;

private:
  std::mutex mu_;
  std::map<std::string, Served> files_;
  json listed_ = json::array();
};

// A launch request for the sidecar.
json launch_request(const std::filesystem::path &game_dir, const std::string &version, const json &extra = {});

// Waits for the demo game's record of its start (fake-game-launch.json).
json wait_launch_record(const std::filesystem::path &game_dir);

class SidecarGameTest : public TempAppData {
protected:
  std::map<std::string, std::string> env() const {
    return {{"APPDATA", appdata().string()},
            {"MOLVARIN_MC_META_URL", host.meta()},
            {"MOLVARIN_MC_RESOURCES_URL", host.resources()}};
  }
  std::filesystem::path game_dir() const { return tmp() / "game dir"; }
  GameHost host;
};

} // namespace molvarin::testing
