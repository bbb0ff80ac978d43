// verify_modpack: checks the installed package's files of a channel's
// instance and fetches by range only those missing or changed.
#pragma once

#include <optional>
#include <string>

#include "install_progress.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::install {

// {"checked": files looked at, "repaired": files put back}, or the first
// failure's text. Progress goes to progress as stages "verify" (files) and
// "download" (bytes).
Result<json> verify_modpack(const std::optional<std::string> &channel, const ProgressSink &progress = {});

} // namespace molvarin::install
