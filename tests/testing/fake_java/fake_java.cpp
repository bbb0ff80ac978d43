// fake-java: a test program that stands in for `java` where the tests cannot
// start the machine's Java (under Wine a Linux Java gets no pipes). It takes
// a Java launcher's command line and plays what the tests would have run:
//
//   -version                          the version answer, on standard error
//   [options] -cp CP MAIN args        the stand-in for MAIN (below)
//   [options] -jar JAR args           the stand-in for JAR's Main-Class, JAR's
//                                     members as its resources
//
// Stand-ins: net.minecraft.client.main.Main (the demo game),
// fake.installer.Main (the sidecar suite's loader installer), FabricInstaller
// and NeoForgeInstaller (the game suite's installers); they do what the Java
// programs of the same names do. The only file it reads on its own is
// fake-java.json beside itself, for what cannot come by argument (the
// launcher always asks `-version` the same way):
//   {"version": "openjdk version \"21.0.2\" 2024-01-16"}   the version line
//   {"hang": true}                                          never answers
//   {"stdout": "..", "stderr": "..", "exit": 1}             prints and exits
//   {"record": true}    a game start writes its arguments, one a line, to
//                       argv.txt in its working folder and ends (-jar runs)
// Without a version there, the runtime's release file (../release, as in a
// JDK) names it; without either it is a Java 17.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include "support/archive/zip.hpp"
#include "support/files/fs.hpp"
#include "support/json/json.hpp"
#include "support/system/system.hpp"

namespace {

namespace stdfs = std::filesystem;
using molvarin::json;
namespace fs = molvarin::fs;

#ifdef _WIN32
// What Java's println ends a line with here.
const char *const kEol = "\r\n";
#else
const char *const kEol = "\n";
#endif

[[noreturn]] void fail(const std::string &text, int code = 1) {
  std::fputs((text + kEol).c_str(), stderr);
  std::fflush(nullptr);
  std::exit(code);
}

void out(const std::string &text, bool error = false) {
  std::fputs((text + kEol).c_str(), error ? stderr : stdout);
  std::fflush(error ? stderr : stdout);
}

std::vector<std::string> utf8_args(int argc, char **argv) {
#ifdef _WIN32
  // argv is in the ANSI code page; the command line itself is UTF-16.
  (void)argc, (void)argv;
  int n = 0;
  wchar_t **w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; i++) {
    int len = ::WideCharToMultiByte(CP_UTF8, 0, w[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(len > 0 ? len - 1 : 0, '\0');
    if (len > 1) ::WideCharToMultiByte(CP_UTF8, 0, w[i], -1, s.data(), len, nullptr, nullptr);
    args.push_back(s);
  }
  ::LocalFree(w);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

void write_or_fail(const stdfs::path &p, const std::string &bytes) {
  if (auto w = fs::write_file_atomic(p, bytes); !w.ok()) fail("fake-java: " + w.error());
}

void append_or_fail(const stdfs::path &p, const std::string &bytes) {
  if (auto w = fs::append_file(p, bytes); !w.ok()) fail("fake-java: " + w.error());
}

void dirs_or_fail(const stdfs::path &p) {
  if (auto w = fs::create_dirs(p); !w.ok()) fail("fake-java: " + w.error());
}

// The jar given with -jar: its members stand for the class path's resources.
class Jar {
public:
  explicit Jar(const std::string &path) : path_(fs::path_from_utf8(path)) {}
  std::optional<std::string> member(const std::string &name) {
    auto archive = molvarin::zip::Archive::open(path_);
    if (!archive.ok()) fail("Error: Invalid or corrupt jarfile " + fs::path_text(path_));
    for (const auto &e : archive->entries())
      if (e.raw_name == name) {
        auto bytes = archive->read(e, 64 << 20);
        if (!bytes.ok()) fail("fake-java: " + bytes.error());
        return *bytes;
      }
    return std::nullopt;
  }
  std::string resource(const std::string &name) {
    auto bytes = member(name);
    if (!bytes) fail("java.lang.IllegalStateException: missing " + name);
    return *bytes;
  }
  // The manifest's Main-Class.
  std::string main_class() {
    auto manifest = member("META-INF/MANIFEST.MF");
    std::smatch m;
    static const std::regex line(R"((?:^|\n)Main-Class: *([^\r\n]+))");
    if (!manifest || !std::regex_search(*manifest, m, line))
      fail("no main manifest attribute, in " + fs::path_text(path_));
    return m[1];
  }
  const stdfs::path &path() const { return path_; }

private:
  stdfs::path path_;
};

struct Call {
  std::vector<std::string> jvm; // the options before the class, as the game's runtime lists them
  std::string classpath;
  std::string main;
  std::optional<Jar> jar;
  std::vector<std::string> args;
};

std::string option(const std::vector<std::string> &args, const std::string &name) {
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == name) return args[i + 1];
  return "";
}

std::string cwd_text() { return fs::path_text(stdfs::current_path()); }

// net.minecraft.client.main.Main: records how it was started, logs like the
// game, then plays until it is stopped, or ends as fake-game-exit-code or
// MOLVARIN_DEMO_GAME_CRASH_AFTER say.
class DemoGame {
public:
  explicit DemoGame(const Call &c) : call_(c), cwd_(stdfs::current_path()) {}

  [[noreturn]] void run() {
    dirs_or_fail(cwd_ / "logs");
    latest_ = cwd_ / "logs" / "latest.log";
    write_or_fail(latest_, "");
    std::string library_path;
    for (const auto &o : call_.jvm)
      if (o.starts_with("-Djava.library.path=")) library_path = o.substr(20);
    json record = {{"args", call_.args},
                   {"jvm", call_.jvm},
                   {"classpath", call_.classpath},
                   {"library_path", library_path},
                   {"cwd", cwd_text()}};
    write_or_fail(cwd_ / "fake-game-launch.json", record.dump() + "\n");

    out("[main/INFO]: (Session ID is token:" + option(call_.args, "--accessToken") + ")");
    log("[main/INFO]: Setting user: " + option(call_.args, "--username"), false);
    log("[main/WARN]: This is the molvarin demo game, not the real one", true);
    if (auto code = fs::read_file(cwd_ / "fake-game-exit-code"); code.ok()) {
      int n = std::atoi(code->c_str());
      if (n != 0) crash(n);
      log("[main/INFO]: Stopping!", false);
      finish(0);
    }
    int crash_after = -1;
    if (const char *s = std::getenv("MOLVARIN_DEMO_GAME_CRASH_AFTER"); s && *s) crash_after = std::atoi(s);
    // A stop on Windows ends the job at once: nothing to say goodbye with.
    for (int tick = 0;;) {
      if (tick == crash_after) crash(1);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (++tick % 30 == 0) log("[Server thread/INFO]: Still playing (" + std::to_string(tick) + " s)", false);
    }
  }

private:
  void log(const std::string &line, bool error) {
    out(line, error);
    (void)fs::append_file(latest_, line + "\n");
  }

  [[noreturn]] static void finish(int code) {
    std::fflush(nullptr);
    std::exit(code);
  }

  [[noreturn]] void crash(int code) {
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H.%M.%S", std::localtime(&now));
    stdfs::path dir = cwd_ / "crash-reports";
    dirs_or_fail(dir);
    stdfs::path report = dir / ("crash-" + std::string(stamp) + "-client.txt");
    write_or_fail(report, "---- Minecraft Crash Report ----\n"
                          "// Don't be sad, have a hug! <3\n\n"
                          "Time: " +
                              std::string(stamp) +
                              "\n"
                              "Description: Unexpected error (the demo game was told to crash)\n\n"
                              "java.lang.IllegalStateException: demo crash\n"
                              "\tat net.minecraft.client.main.Main.main(Main.java)\n");
    log("[Render thread/ERROR]: Unreported exception thrown!", true);
    log("java.lang.IllegalStateException: demo crash", true);
    log("[Render thread/FATAL]: Preparing crash report with UUID 00000000-0000-4000-8000-000000000000", false);
    log("#@!@# Game crashed! Crash report saved to: #@!@# " + fs::path_text(report), false);
    finish(code);
  }

  const Call &call_;
  stdfs::path cwd_, latest_;
};

Jar &jar_of(Call &c) {
  if (!c.jar) fail("fake-java: " + c.main + " reads its resources from a jar given with -jar");
  return *c.jar;
}

// fake.installer.Main: "client -dir D -mcversion V -loader L" writes a
// Fabric-style profile from the jar's fabric-profile.json; "--installClient D"
// installs like Forge. Each run is counted in D/installer-runs.txt.
int loader_installer(Call &c) {
  const auto &a = c.args;
  if (!a.empty() && a[0] == "client") {
    stdfs::path dir = fs::path_from_utf8(option(a, "-dir"));
    std::string mc = option(a, "-mcversion"), loader = option(a, "-loader");
    std::string id = "fabric-loader-" + loader + "-" + mc;
    std::string profile = jar_of(c).resource("fabric-profile.json");
    for (auto [from, to] : {std::pair<std::string, std::string>{"${loader}", loader}, {"${mc}", mc}})
      for (size_t at; (at = profile.find(from)) != std::string::npos;)
        profile.replace(at, from.size(), to);
    dirs_or_fail(dir / "versions" / id);
    write_or_fail(dir / "versions" / id / (id + ".json"), profile);
    append_or_fail(dir / "installer-runs.txt", "fabric " + id + "\n");
    out("Installed " + id);
    return 0;
  }
  std::string d = option(a, "--installClient");
  if (d.empty()) fail("usage: --installClient <dir> | client -dir <dir> -mcversion <v> -loader <v>", 2);
  stdfs::path dir = fs::path_from_utf8(d);
  if (!fs::exists(dir / "launcher_profiles.json"))
    fail("There is no minecraft launcher profile in " + d + ", run the launcher first!");
  Jar &jar = jar_of(c);
  std::smatch m;
  std::string install_profile = jar.resource("install_profile.json");
  if (!std::regex_search(install_profile, m, std::regex(R"re("version"\s*:\s*"([^"]+)")re")))
    fail("java.lang.IllegalStateException: install_profile.json names no version");
  std::string id = m[1];
  dirs_or_fail(dir / "versions" / id);
  write_or_fail(dir / "versions" / id / (id + ".json"), jar.resource("version.json"));
  auto archive = molvarin::zip::Archive::open(jar.path());
  for (const auto &e : archive->entries()) {
    if (e.is_dir() || !e.raw_name.starts_with("maven/")) continue;
    stdfs::path to = dir / "libraries" / fs::path_from_utf8(e.raw_name.substr(6));
    dirs_or_fail(to.parent_path());
    auto bytes = archive->read(e, 64 << 20);
    if (!bytes.ok()) fail("fake-java: " + bytes.error());
    write_or_fail(to, *bytes);
  }
  append_or_fail(dir / "installer-runs.txt", "forge " + id + "\n");
  out("Successfully installed client profile " + id);
  return 0;
}

bool blank(const std::string &s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// FabricInstaller: `client -dir D -mcversion G -loader L -noprofile`.
int fabric_installer(const Call &c) {
  std::string dir, game, loader;
  bool client = false, no_profile = false, have_dir = false, have_game = false, have_loader = false;
  const auto &a = c.args;
  for (size_t i = 0; i < a.size(); i++) {
    auto next = [&](std::string &v, bool &have) {
      if (i + 1 >= a.size()) fail("java.lang.ArrayIndexOutOfBoundsException");
      v = a[++i];
      have = true;
    };
    if (a[i] == "client")
      client = true;
    else if (a[i] == "-dir")
      next(dir, have_dir);
    else if (a[i] == "-mcversion")
      next(game, have_game);
    else if (a[i] == "-loader")
      next(loader, have_loader);
    else if (a[i] == "-noprofile")
      no_profile = true;
    else
      fail("Unknown option: " + a[i], 2);
  }
  if (!client || !have_dir || !have_game || !have_loader)
    fail("usage: client -dir <dir> -mcversion <version> -loader <version> [-noprofile]", 2);
  if (blank(loader)) fail("Could not find loader version");
  std::string id = "fabric-loader-" + loader + "-" + game;
  stdfs::path versions = fs::path_from_utf8(dir) / "versions" / id;
  dirs_or_fail(versions);
  json profile = {{"id", id},
                  {"inheritsFrom", game},
                  {"type", "release"},
                  {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                  {"arguments", {{"game", json::array()}, {"jvm", json::array()}}},
                  {"libraries", json::array()}};
  write_or_fail(versions / (id + ".json"), profile.dump());
  write_or_fail(versions / (id + ".jar"), "");
  std::string joined;
  for (size_t i = 0; i < a.size(); i++)
    joined += (i ? "\n" : "") + a[i];
  write_or_fail(fs::path_from_utf8(dir) / "fabric-installer-args.txt", joined);
  out("Installing " + loader + " for " + game + (no_profile ? " (no profile)" : ""));
  out("Done");
  return 0;
}

// NeoForgeInstaller: `--install-client D` writes the jar's version.json as
// D's profile, and needs D/launcher_profiles.json as the real one does.
int neoforge_installer(Call &c) {
  if (c.args.size() != 2 || c.args[0] != "--install-client") fail("usage: --install-client <dir>", 2);
  stdfs::path dir = fs::path_from_utf8(c.args[1]);
  if (!fs::exists(dir / "launcher_profiles.json"))
    fail("There is no minecraft launcher profile in " + c.args[1] + ", you need to run the launcher first!");
  std::string profile = jar_of(c).resource("version.json");
  std::smatch m;
  if (!std::regex_search(profile, m, std::regex(R"re("id"\s*:\s*"([^"]*)")re"))) fail("version.json has no id");
  std::string id = m[1];
  dirs_or_fail(dir / "versions" / id);
  write_or_fail(dir / "versions" / id / (id + ".json"), profile);
  write_or_fail(dir / "neoforge-installer-cwd.txt", cwd_text());
  out("Successfully installed client into launcher.");
  return 0;
}

// fake-java.json beside this program.
json settings() {
  auto dir = molvarin::platform::executable_dir();
  if (!dir) return json::object();
  auto text = fs::read_file(*dir / "fake-java.json");
  if (!text.ok()) return json::object();
  json s = json::parse(*text, nullptr, false);
  if (!s.is_object()) fail("fake-java: fake-java.json is not a JSON object");
  return s;
}

// JAVA_VERSION="..." of the release file of the runtime this program is in.
std::string release_version() {
  static const std::regex line(R"re((?:^|\n)JAVA_VERSION="([^"]+)")re");
  if (auto dir = molvarin::platform::executable_dir())
    if (auto text = fs::read_file(dir->parent_path() / "release"); text.ok()) {
      std::smatch m;
      if (std::regex_search(*text, m, line)) return m[1];
    }
  return "17.0.9";
}

} // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
  // The bytes as written: line ends are chosen above, as Java chooses them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> args = utf8_args(argc, argv);
  json s = settings();
  if (s.value("hang", false))
    for (;;)
      std::this_thread::sleep_for(std::chrono::hours(1));
  if (s.contains("exit")) {
    std::fputs(s.value("stdout", "").c_str(), stdout);
    std::fputs(s.value("stderr", "").c_str(), stderr);
    std::fflush(nullptr);
    return s["exit"].get<int>();
  }

  if (s.value("record", false) && !(args.size() > 1 && args[1] == "-jar")) {
    std::string lines;
    for (size_t i = 1; i < args.size(); i++)
      lines += args[i] + "\n";
    write_or_fail(stdfs::current_path() / "argv.txt", lines);
    return 0;
  }
  if (args.size() == 2 && args[1] == "-version") {
    out(s.value("version", "openjdk version \"" + release_version() + "\" 2023-10-17"), true);
    out("OpenJDK Runtime Environment Temurin (build 1)", true);
    out("OpenJDK 64-Bit Server VM Temurin (build 1, mixed mode)", true);
    return 0;
  }
  Call c;
  size_t i = 1;
  for (; i < args.size(); i++) {
    const std::string &a = args[i];
    if (a == "-cp" || a == "-classpath" || a == "--class-path") {
      if (++i == args.size()) fail("Error: " + a + " needs a class path after it");
      c.classpath = args[i];
    } else if (a == "-jar") {
      if (++i == args.size()) fail("Error: -jar needs a jar file after it");
      c.jar.emplace(args[i]);
      c.classpath = args[i];
      c.main = c.jar->main_class();
      i++;
      break;
    } else if (a.starts_with("-")) {
      c.jvm.push_back(a);
    } else {
      c.main = a;
      i++;
      break;
    }
  }
  if (c.main.empty()) fail("Usage: java [options] <mainclass> [args...] | java [options] -jar <jarfile> [args...]");
  c.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  if (c.main == "net.minecraft.client.main.Main") DemoGame(c).run();
  int code = 1;
  if (c.main == "fake.installer.Main")
    code = loader_installer(c);
  else if (c.main == "FabricInstaller")
    code = fabric_installer(c);
  else if (c.main == "NeoForgeInstaller")
    code = neoforge_installer(c);
  else
    fail("Error: Could not find or load main class " + c.main);
  std::fflush(nullptr);
  return code;
}
