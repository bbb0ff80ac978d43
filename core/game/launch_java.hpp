// The Java a launch runs on.
#pragma once

#include <cstdint>
#include <filesystem>

#include "store/settings.hpp"
#include "support/result.hpp"

namespace molvarin::game {

// Picks the Java for a launch (the configured one when it is new enough, else a
// provisioned one) and records a changed choice in the settings.
Result<std::filesystem::path> select_launch_java(store::LauncherConfig &config, bool event_channel,
                                                 const std::filesystem::path &instance, uint32_t required);

} // namespace molvarin::game
