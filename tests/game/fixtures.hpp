// Real Java fixtures: a `java` that answers -version like a real one (and
// hands every other call to the machine's Java), runtime archives holding it,
// and installer jars compiled here that write version profiles.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace molvarin::testing {

// The machine's own Java binary, symbolic links resolved.
std::filesystem::path real_java();

// A script that prints version_line (plus the usual two lines) on stderr for
// -version and runs the real Java for anything else.
void write_fake_java(const std::filesystem::path &at, const std::string &version_line);
// The version line of a Java of the given version text, e.g. "17.0.9".
std::string openjdk_version_line(const std::string &version);

// tar.gz bytes of a runtime whose top folder holds bin/java answering version,
// and lib/modules holding `modules` (incompressible bytes make a large archive).
std::string runtime_tar_gz(const std::string &version, const std::string &top_folder = "jdk-17.0.9+9-jre",
                           const std::string &modules = "modules");

// Installer jars (bytes), compiled once per test run.
std::string fabric_installer_jar();
std::string neoforge_installer_jar(const std::string &version_json);
std::string neoforge_version_json(const std::string &id, const std::string &inherits_from);

// Runs a program and throws when it does not exit 0.
void run_ok(const std::filesystem::path &exe, const std::vector<std::string> &args,
            const std::filesystem::path &cwd = {});

} // namespace molvarin::testing
