// download_modpack: brings a channel's instance directory to the version its
// manifest names (delta first, full package as fallback), then the Java
// runtime and the mod loader, then records the new version.
#pragma once

#include <optional>
#include <string>

#include "game/install_progress.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace molvarin::game {

// "Installation complete", or the first failure's text. Progress goes to
// progress, throttled (see install_progress.hpp).
Result<json> download_modpack(const std::optional<std::string> &channel, std::optional<bool> force_full,
                              const ProgressSink &progress = {});

} // namespace molvarin::game
