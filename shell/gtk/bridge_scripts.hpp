// The two scripts of the page bridge, injected at document start into our own
// top frame only: the page-world API and the relay in the bridge's own world.
#pragma once

#include <string>

#include "support/json/json.hpp"

namespace molvarin::gtk {

inline constexpr const char *kBridgeWorld = "molvarin-bridge";
inline constexpr const char *kBridgeHandler = "molvarin";

// Defines window.molvarin (invoke, listen, openExternal, endpoints) and sends
// clicks on _blank links to outside addresses to the default handler.
std::string page_world_script(const json &endpoints);
// Forwards requests from the page world to the handler, which only this world
// can see, and posts the first-paint mark.
std::string relay_script();
// Body for call_async_javascript_function in the bridge world; `text` is the
// event's JSON.
const char *event_dispatch_body();

} // namespace molvarin::gtk
