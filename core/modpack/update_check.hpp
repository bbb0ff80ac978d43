// The two read-only manifest commands of the main and settings pages.
#pragma once

#include <optional>
#include <string>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

// true when the channel's manifest names a version other than the installed one
// (or none is installed); false when the manifest answers a non-success status.
Result<json> check_update(const std::optional<std::string> &channel);

// Text of {"minecraft_version","loader","loader_version"} from the channel's manifest.
Result<json> get_modpack_manifest_metadata(const std::optional<std::string> &channel);

} // namespace molvarin::modpack
