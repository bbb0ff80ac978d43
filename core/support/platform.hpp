// Platform calls. Feature code reaches the operating system only through here;
// each platform has its own .cpp chosen by CMake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace molvarin::platform {

// Environment variable as UTF-8 text; nullopt when unset or not valid UTF-8.
std::optional<std::string> env_utf8(const char *name);

// The user's roaming application-data folder when APPDATA is not set
// (XDG_CONFIG_HOME, else $HOME/.config); nullopt when neither resolves.
std::optional<std::filesystem::path> known_roaming_dir();

// Folder of the running executable.
std::optional<std::filesystem::path> executable_dir();

// Total physical memory in bytes.
uint64_t total_physical_memory();

std::filesystem::path temp_dir();

} // namespace molvarin::platform
