// The executable's command-line starts never load the window libraries nor the
// Secret Service's, a window module that is missing or broken is reported on
// the window path while `invoke` and `--headless` go on working, and a missing
// Secret Service module only costs the keyring.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <fstream>
#include <sstream>

#include "testing/process_run.hpp"
#include "testing/scripted_sidecar.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// Mapped files of a running process whose names hold a window library's or a
// Secret Service library's: both are loaded only when used.
std::vector<std::string> on_demand_libraries_mapped(pid_t pid) {
  static const char *const kOnDemand[] = {"libgtk-3",        "libgdk-3",        "libwebkit2gtk", "libjavascriptcoregtk",
                                          "libsoup-3",       "molvarin-window", "libsecret-1",   "libglib-2.0",
                                          "molvarin-secrets"};
  std::vector<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    for (const char *name : kOnDemand)
      if (line.find(name) != std::string::npos) found.push_back(line.substr(line.find('/')));
  return found;
}

// The launcher's environment here: a fresh data folder, no display and no
// session bus, so a window that wrongly got as far as GTK fails differently.
EnvChanges quiet_env(const stdfs::path &appdata) {
  return {{"APPDATA", appdata.string()},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/molvarin-no-bus"}};
}

// get_config's value: the settings as JSON text.
bool is_config_text(const json &value) {
  if (!value.is_string()) return false;
  json settings = json::parse(value.get<std::string>(), nullptr, false);
  return settings.is_object() && settings.contains("install_path");
}

class WindowModule : public TempAppData {};

TEST_F(WindowModule, CommandLineStartsMapNoWindowLibrary) {
  HeadlessSession s(quiet_env(appdata()));
  json answer = s.request("get_config");
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_TRUE(is_config_text(answer["value"])) << answer.dump();
  EXPECT_EQ(on_demand_libraries_mapped(s.pid()), std::vector<std::string>{});
  EXPECT_EQ(s.finish(), 0) << s.stderr_text();
}

// A shared library's path on this machine (zlib's): a real library with no window entry.
stdfs::path library_without_entry() {
  void *handle = ::dlopen("libz.so.1", RTLD_LAZY);
  link_map *map = nullptr;
  if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

struct BrokenModule {
  const char *name;
  // Writes the module beside the launcher copy (or leaves it out).
  void (*place)(const stdfs::path &module);
  const char *error; // part of the loader's text after "cannot open the window: "
};

const BrokenModule kBrokenModules[] = {
    {"missing", [](const stdfs::path &) {}, "molvarin-window.so: cannot open shared object file"},
    {"not a library", [](const stdfs::path &m) { write_text(m, std::string(200, 'x') + "\n"); },
     "molvarin-window.so: invalid ELF header"},
    {"no entry",
     [](const stdfs::path &m) {
       stdfs::copy_file(library_without_entry(), m, stdfs::copy_options::overwrite_existing);
     },
     "undefined symbol: molvarin_window_main"},
};

TEST_F(WindowModule, BrokenModuleFailsTheWindowOnlyWithTheLoadersText) {
  ASSERT_FALSE(library_without_entry().empty());
  for (const auto &c : kBrokenModules) {
    SCOPED_TRACE(c.name);
    stdfs::path bin = tmp() / "bin" / c.name;
    stdfs::path exe = install_launcher_copy(bin);
    c.place(bin / "molvarin-window.so");
    EnvChanges env = quiet_env(appdata());

    for (const char *arg : {"", "--automation"}) {
      SCOPED_TRACE(arg);
      std::vector<std::string> args;
      if (*arg) args.push_back(arg);
      RunResult window = run_process(exe, args, env);
      EXPECT_NE(window.exit_code, 0);
      EXPECT_EQ(window.err.rfind("cannot open the window: ", 0), 0u) << window.err;
      EXPECT_NE(window.err.find(c.error), std::string::npos) << window.err;
      EXPECT_EQ(window.out, "");
    }

    RunResult config = invoke("get_config", json::object(), env, exe);
    EXPECT_EQ(config.exit_code, 0) << config.err;
    EXPECT_TRUE(is_config_text(json::parse(config.out, nullptr, false))) << config.out;

    HeadlessSession s(env, exe);
    json answer = s.request("get_config");
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    EXPECT_TRUE(is_config_text(answer["value"])) << answer.dump();
    EXPECT_EQ(s.finish(), 0) << s.stderr_text();
  }
}

// Sign-out with the keyring's module gone: the files go, and the log says why the item stayed.
TEST_F(WindowModule, WithoutTheSecretsModuleSignOutStillRemovesTheFiles) {
  stdfs::path exe = install_launcher_copy(tmp() / "bin");
  ASSERT_FALSE(stdfs::exists(tmp() / "bin" / "molvarin-secrets.so"));
  stdfs::path config = data_dir() / "config";
  write_text(config / "auth.json", R"({"access_token":"t","player_name":"Steve","player_uuid":"u"})");
  write_text(config / "sidecar_session.json", R"({"profile":{"id":"6d6f6c76617269696e646d6f706c6179","name":"Steve"},)"
                                              R"("refresh_token_store":"secret-service"})");
  RunResult r = invoke("logout", json::object(), quiet_env(appdata()), exe);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\"Logged out\"\n");
  EXPECT_FALSE(stdfs::exists(config / "auth.json"));
  EXPECT_FALSE(stdfs::exists(config / "sidecar_session.json"));
  std::string log = read_text(data_dir() / "logs" / "launcher.log");
  EXPECT_NE(log.find("Sign-in token not removed from the Secret Service: cannot load the Secret Service module: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("molvarin-secrets.so: cannot open shared object file"), std::string::npos) << log;
}

} // namespace
} // namespace molvarin::testing
