// The system around the process: environment, folders, memory, the
// machine's name and the platform's names for files and downloads. One .cpp
// per platform, chosen by CMake.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace molvarin::platform {

// Environment variable as UTF-8 text; nullopt when unset or not valid UTF-8.
std::optional<std::string> env_utf8(const char *name);

// The user's roaming application-data folder when APPDATA is not set
// (XDG_CONFIG_HOME, else $HOME/.config); nullopt when neither resolves.
std::optional<std::filesystem::path> known_roaming_dir();

// Where the settings live when APPDATA is not set: the same chain as
// known_roaming_dir on Linux (a Linux desktop sets no APPDATA); none on
// Windows, where the settings need APPDATA.
std::optional<std::filesystem::path> config_dir_without_appdata();

// Folder of the running executable.
std::optional<std::filesystem::path> executable_dir();

// Id of the running process.
uint32_t current_process_id();

// Total physical memory in bytes.
uint64_t total_physical_memory();

// The machine's architecture as the system names it ("x86_64", "aarch64") and
// the system's release; nullopt when the system does not tell.
struct SystemName {
  std::string machine;
  std::string release;
};
std::optional<SystemName> system_name();

// Writing to a pipe whose reader went away fails with an error instead of
// ending the process (and the children that inherit the setting).
void survive_closed_pipes();

// Gives the rest of the process a standard output of its own: returns a
// stream on the original standard output, which from now on only the caller
// writes to, and points standard output at standard error. Returns stdout
// itself when the system refuses.
std::FILE *claim_stdout();

std::filesystem::path temp_dir();

// A program's file name on this platform: "launcher-sidecar" is
// "launcher-sidecar.exe" on Windows.
std::string executable_file_name(const std::string &base);

// File name of the Java launcher binary ("java.exe" on Windows).
const char *java_exe_name();
// What separates the entries of a Java class path (";" on Windows).
const char *class_path_separator();
// The system as the game's version files name it in their rules and natives
// ("linux", "windows", "osx").
const char *game_os_name();
// Operating system and architecture as the Adoptium API names them.
const char *adoptium_os();
const char *adoptium_arch();

// A folder in the temp folder that only this user can reach (made on demand,
// refused when someone else owns it or may write to it).
Result<std::filesystem::path> private_temp_dir();
// File name of the downloaded launcher installer in the temp folder.
const char *launcher_installer_name();
// Lets the owner run the file.
Status make_executable(const std::filesystem::path &file);
} // namespace molvarin::platform
