// upload_skin: sends a PNG as the signed-in player's skin.
#pragma once

#include <string>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::online {

// Done once the service accepted it; else "Not logged in", "Failed to read
// skin file: ", "Request failed: " or "Skin upload failed: " + its reply.
Status upload_skin(const std::string &path, const std::string &variant);

} // namespace molvarin::online
