// Java fixtures: a `java` that answers -version like a real one (and hands
// every other call to the machine's Java), runtime archives holding it, and
// installer jars that write version profiles. On Windows the machine's Java is
// the test program fake-java, which plays the installers itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace molvarin::testing {

// This system's names: the Java launcher's file, the runtime archive's file,
// and Adoptium's name for the system.
#ifdef _WIN32
inline constexpr const char *kJavaExe = "java.exe";
inline constexpr const char *kRuntimeArchive = "jre.zip";
inline constexpr const char *kAdoptiumOs = "windows";
#else
inline constexpr const char *kJavaExe = "java";
inline constexpr const char *kRuntimeArchive = "jre.tar.gz";
inline constexpr const char *kAdoptiumOs = "linux";
#endif

// The machine's own Java binary, symbolic links resolved (fake-java on Windows).
std::filesystem::path real_java();

// A script that prints version_line (plus the usual two lines) on stderr for
// -version and runs the real Java for anything else.
void write_fake_java(const std::filesystem::path &at, const std::string &version_line);
// A java that never answers; one that prints out and err and exits with code.
void write_hung_java(const std::filesystem::path &at);
void write_failing_java(const std::filesystem::path &at, const std::string &out, const std::string &err, int code);
// The version line of a Java of the given version text, e.g. "17.0.9".
std::string openjdk_version_line(const std::string &version);

// A runtime archive as this system's runtimes come (tar.gz; zip on Windows)
// whose top folder holds bin/java answering version, and lib/modules holding
// `modules` (incompressible bytes make a large archive).
std::string runtime_archive(const std::string &version, const std::string &top_folder = "jdk-17.0.9+9-jre",
                            const std::string &modules = "modules");
// A runtime archive of these files only (path inside the archive, content).
std::string runtime_archive_of(const std::vector<std::pair<std::string, std::string>> &files);

// Installer jars (bytes), compiled once per test run (on Windows their
// manifest names the installer fake-java plays).
std::string fabric_installer_jar();
std::string neoforge_installer_jar(const std::string &version_json);
std::string neoforge_version_json(const std::string &id, const std::string &inherits_from);

// What a Java program's println ends a line with.
#ifdef _WIN32
inline constexpr const char *kJavaEol = "\r\n";
#else
inline constexpr const char *kJavaEol = "\n";
#endif

// Runs a program and throws when it does not exit 0.
void run_ok(const std::filesystem::path &exe, const std::vector<std::string> &args,
            const std::filesystem::path &cwd = {});

} // namespace molvarin::testing
