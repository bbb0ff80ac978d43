/*
 * Builds the fake Java programs, runtime archives and installer jars used by tests, with one set
 * of definitions for Windows and one for other systems. On Windows the archives and jars are
 * composed in memory, and each fake is a copy of one prebuilt executable steered by a settings
 * file. Elsewhere the fakes are shell scripts, and archives and jars come from running tar, javac
 * and jar in a temporary folder, which is removed once the result is read back as bytes. run_ok
 * turns a failing tool into an exception, so a broken fixture stops the test that asked for it.
 */
#include "fixtures.hpp"

#include <mutex>
#include <stdexcept>

#include "support/files/fs.hpp"
#include "support/json/json.hpp"
#include "support/process/process.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {

namespace fsys = std::filesystem;

void run_ok(const fsys::path &exe, const std::vector<std::string> &args, const fsys::path &cwd) {
  platform::RunOptions opts;
  // An empty cwd leaves RunOptions at its default instead of passing an empty path on.
  if (!cwd.empty()) opts.cwd = cwd;
  auto r = platform::run_captured(exe, args, opts);
  // An error here means there is no result to look at, so it must be ruled out before r->exit_code
  // is read.
  if (!r.ok()) throw std::runtime_error(exe.string() + ": " + r.error());
  if (r->exit_code != 0) throw std::runtime_error(exe.string() + " failed: " + r->err + r->out);
}

std::string openjdk_version_line(const std::string &version) {
  return "openjdk version \"" + version + "\" 2023-10-17";
}

// Both values are pasted in without escaping, so they must not contain quotes or backslashes.
std::string neoforge_version_json(const std::string &id, const std::string &inherits_from) {
  return "{\"id\":\"" + id + "\",\"inheritsFrom\":\"" + inherits_from +
         "\",\"type\":\"release\",\"mainClass\":\"cpw.mods.bootstraplauncher.BootstrapLauncher\"}";
}

#ifdef _WIN32

// fake-java copied to `at`, told by the settings file beside it what to be.
namespace {
// The settings file has a fixed name, so two fakes in one folder would share it and the later
// write would decide for both.
void write_fake_java_with(const fsys::path &at, const json &settings) {
  fsys::create_directories(at.parent_path());
  if (auto ec = fs::copy_file_replacing(MOLVARIN_FAKE_JAVA_EXE, at)) throw std::runtime_error(ec.message());
  write_text(at.parent_path() / "fake-java.json", settings.dump());
}
} // namespace

fsys::path real_java() { return MOLVARIN_FAKE_JAVA_EXE; }

void write_fake_java(const fsys::path &at, const std::string &version_line) {
  write_fake_java_with(at, {{"version", version_line}});
}

void write_hung_java(const fsys::path &at) { write_fake_java_with(at, {{"hang", true}}); }

void write_failing_java(const fsys::path &at, const std::string &out, const std::string &err, int code) {
  write_fake_java_with(at, {{"stdout", out}, {"stderr", err}, {"exit", code}});
}

std::string runtime_archive_of(const std::vector<std::pair<std::string, std::string>> &files) {
  std::vector<ZipItem> items;
  for (const auto &[name, bytes] : files)
    items.push_back(zfile(name, bytes));
  return build_zip(items);
}

// The executable goes in together with its fake-java.json, both under bin, so that the unpacked
// copy still finds its version beside it.
std::string runtime_archive(const std::string &version, const std::string &top_folder, const std::string &modules) {
  const std::string top = top_folder + "/";
  return runtime_archive_of({{top + "bin/java.exe", read_text(real_java())},
                             {top + "bin/fake-java.json", json{{"version", openjdk_version_line(version)}}.dump()},
                             {top + "lib/modules", modules},
                             {top + "release", "JAVA_VERSION=\"" + version + "\"\n"}});
}

std::string fabric_installer_jar() {
  return build_zip({zfile("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FabricInstaller\r\n\r\n")});
}

std::string neoforge_installer_jar(const std::string &version_json) {
  return build_zip({zfile("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: NeoForgeInstaller\r\n\r\n"),
                    zfile("version.json", version_json)});
}

#else

fsys::path real_java() {
  // Looked up on the first call only, so a later change of JAVA_HOME has no effect. Resolving
  // links matters because javac_path() and jar_tool() search the folder of this result.
  static fsys::path found = [] {
    const char *home = std::getenv("JAVA_HOME");
    if (home && fsys::exists(fsys::path(home) / "bin" / "java")) return fsys::canonical(fsys::path(home) / "bin/java");
    return fsys::canonical("/usr/bin/java");
  }();
  return found;
}

namespace {
void write_script(const fsys::path &at, const std::string &script) {
  fsys::create_directories(at.parent_path());
  write_text(at, script);
  // These bits replace the old ones and give mode 0750; without the execute bits the script could
  // not be started.
  fsys::permissions(at, fsys::perms::owner_all | fsys::perms::group_read | fsys::perms::group_exec);
}

// The text as a single-quoted shell word.
std::string shell_quoted(const std::string &text) {
  // A quote cannot be escaped inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which is still one
  // argument.
  std::string q = "'";
  for (char c : text)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
} // namespace

// Only the first argument is compared with -version. The quoted 'EOF' keeps the shell from
// expanding $ or backticks in version_line. The exec puts the real Java in the shell's place, so
// its exit code and signals reach the caller directly.
void write_fake_java(const fsys::path &at, const std::string &version_line) {
  write_script(at, "#!/bin/sh\n"
                   "if [ \"$1\" = \"-version\" ]; then\n"
                   "  cat >&2 <<'EOF'\n" +
                       version_line +
                       "\nOpenJDK Runtime Environment Temurin (build 1)\n"
                       "OpenJDK 64-Bit Server VM Temurin (build 1, mixed mode)\n"
                       "EOF\n"
                       "  exit 0\n"
                       "fi\n"
                       "exec '" +
                       real_java().string() + "' \"$@\"\n");
}

void write_hung_java(const fsys::path &at) { write_script(at, "#!/bin/sh\nsleep 600\n"); }

// Going through '%s' prints percent signs and backslashes as they stand and adds no newline.
void write_failing_java(const fsys::path &at, const std::string &out, const std::string &err, int code) {
  write_script(at, "#!/bin/sh\nprintf '%s' " + shell_quoted(out) + "\nprintf '%s' " + shell_quoted(err) +
                       " >&2\nexit " + std::to_string(code) + "\n");
}

std::string runtime_archive(const std::string &version, const std::string &top_folder, const std::string &modules) {
  fsys::path work = make_temp_dir("molvarin-jre");
  write_fake_java(work / top_folder / "bin" / "java", openjdk_version_line(version));
  write_text(work / top_folder / "lib" / "modules", modules);
  write_text(work / top_folder / "release", "JAVA_VERSION=\"" + version + "\"\n");
  // With -C the names in the archive start at top_folder, and the archive itself lies beside that
  // folder, so tar does not pack its own output.
  run_ok("/usr/bin/tar", {"-czf", (work / "jre.tar.gz").string(), "-C", work.string(), top_folder});
  std::string bytes = read_text(work / "jre.tar.gz");
  fsys::remove_all(work);
  return bytes;
}

// Names must be relative, because joining an absolute path would discard the work folder. Only the
// files are passed to tar, so their parent folders get no entries of their own.
std::string runtime_archive_of(const std::vector<std::pair<std::string, std::string>> &files) {
  fsys::path work = make_temp_dir("molvarin-jre");
  std::vector<std::string> args = {"-czf", (work / "jre.tar.gz").string(), "-C", (work / "files").string()};
  for (const auto &[name, bytes] : files) {
    fsys::create_directories((work / "files" / name).parent_path());
    write_text(work / "files" / name, bytes);
    args.push_back(name);
  }
  run_ok("/usr/bin/tar", args);
  std::string bytes = read_text(work / "jre.tar.gz");
  fsys::remove_all(work);
  return bytes;
}

namespace {

// A Java without the development tools has no javac beside it; the system's one is used then.
fsys::path javac_path() {
  auto java = real_java();
  auto javac = java.parent_path() / "javac";
  return fsys::exists(javac) ? javac : fsys::path("/usr/bin/javac");
}

fsys::path jar_tool() {
  auto jar = real_java().parent_path() / "jar";
  return fsys::exists(jar) ? jar : fsys::path("/usr/bin/jar");
}

// Both installer jars draw on this one compilation, so the folder must outlive each call and is
// not removed here. If javac fails, the exception leaves the flag unset and the next caller
// compiles again.
const fsys::path &compiled_classes() {
  static std::once_flag once;
  static fsys::path dir;
  std::call_once(once, [] {
    dir = make_temp_dir("molvarin-installers");
    fsys::path src = fsys::path(MOLVARIN_TESTDATA_DIR) / "game" / "testdata" / "installers";
    run_ok(javac_path(),
           {"-d", dir.string(), (src / "FabricInstaller.java").string(), (src / "NeoForgeInstaller.java").string()});
  });
  return dir;
}

} // namespace

std::string fabric_installer_jar() {
  fsys::path work = make_temp_dir("molvarin-jar");
  // The letters f and e take their values in that order: first the jar's path, then the main class
  // written to its manifest.
  run_ok(jar_tool(), {"cfe", (work / "f.jar").string(), "FabricInstaller", "-C", compiled_classes().string(),
                      "FabricInstaller.class"});
  std::string bytes = read_text(work / "f.jar");
  fsys::remove_all(work);
  return bytes;
}

std::string neoforge_installer_jar(const std::string &version_json) {
  fsys::path work = make_temp_dir("molvarin-jar");
  write_text(work / "res" / "version.json", version_json);
  // Each -C applies to the name after it, so the class and version.json come from different
  // folders yet both land at the top of the jar.
  run_ok(jar_tool(), {"cfe", (work / "n.jar").string(), "NeoForgeInstaller", "-C", compiled_classes().string(),
                      "NeoForgeInstaller.class", "-C", (work / "res").string(), "version.json"});
  std::string bytes = read_text(work / "n.jar");
  fsys::remove_all(work);
  return bytes;
}

#endif

} // namespace molvarin::testing
