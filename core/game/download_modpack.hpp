// download_modpack: brings a channel's instance directory to the version its
// manifest names (delta first, full package as fallback), then the Java
// runtime and the mod loader, then records the new version.
#pragma once

#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace molvarin::game {

// "Installation complete", or the first failure's text.
Result<json> download_modpack(const std::optional<std::string> &channel, std::optional<bool> force_full);

} // namespace molvarin::game
