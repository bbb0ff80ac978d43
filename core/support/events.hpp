// How a module below the application tells the pages something: a named
// event and its payload, handed on to whoever hosts the core.
#pragma once

#include <functional>
#include <string>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin {

// Fails with the host's text when the event cannot be delivered.
using EmitEvent = std::function<Status(const std::string &event, const json &payload)>;

} // namespace molvarin
