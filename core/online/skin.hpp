// upload_skin: sends a PNG as the signed-in player's skin.
#pragma once

#include <string>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::online {

Result<json> upload_skin(const std::string &path, const std::string &variant);

} // namespace molvarin::online
