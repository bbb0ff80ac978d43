// Every outside address: a compiled-in default, overridden at run time by
// the environment variable MOLVARIN_<NAME>. The list is endpoint_list.hpp.
#pragma once

#include <string>

namespace molvarin {

enum class Endpoint {
#define MOLVARIN_ENDPOINT(enumerator, name, fallback, about, page_key) enumerator,
#include "support/endpoints/endpoint_list.hpp"
#undef MOLVARIN_ENDPOINT
};

// Base addresses come back without a trailing slash.
std::string endpoint(Endpoint e);

} // namespace molvarin
