// The major version of a Java runtime, to refuse one that is too old for the game.
#pragma once

#include <atomic>
#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::sidecar_program {

// "17.0.15" -> 17, "1.8.0_392" -> 8, "21" -> 21; 0 when unreadable.
int java_major_from_text(std::string_view version);

// From the runtime's "release" file (fast), else from "java -version".
// A stop (cancelled) ends the "java -version" run.
Result<int> java_major(const std::filesystem::path &java, const std::atomic<bool> *cancelled = nullptr);

} // namespace molvarin::sidecar_program
