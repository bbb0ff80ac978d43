// Java runtimes: finding one, asking it for its version, and unpacking one
// from the Adoptium API into an instance directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::install {

namespace stdfs = std::filesystem;

// A Java that has not answered `-version` by then counts as unusable.
inline constexpr std::chrono::seconds kJavaProbeTimeout{20};

// First file named exactly like the platform's Java binary in a depth-first
// walk of folder; none when there is none or the folder does not exist.
std::optional<stdfs::path> find_java_exe(const stdfs::path &folder);
// A Java shipped with the modpack: runtime-java25, runtime-java21,
// runtime-java17, runtime, in turn; the name compared ignoring ASCII case.
std::optional<stdfs::path> find_modpack_java(const stdfs::path &instance);

// The feature version in a `java -version` text: the first line holding two
// double quotes decides ("1.8.0_392" -> 8, "17.0.9" -> 17, "21-ea" -> 21).
std::optional<uint32_t> parse_java_version_text(std::string_view text);
// Runs `java -version`; none when it cannot start, answers nothing readable,
// or has not ended within the time limit.
std::optional<uint32_t> probe_java_major(const stdfs::path &java,
                                         std::chrono::milliseconds timeout = kJavaProbeTimeout);

// The Java feature version a game version needs when the manifest names none:
// "1.x" -> 17; otherwise the leading number, 26 or more -> 25, else 17.
uint32_t java_version_for_game(std::string_view game_version);

// Download address of a Temurin JRE of feature version n for this platform.
std::string adoptium_jre_url(uint32_t n);

// Returns the Java in base/runtime-java<n>, downloading and unpacking it first
// when it is not there yet.
Result<stdfs::path> provision_java_runtime(const stdfs::path &base, uint32_t n);

} // namespace molvarin::install
