// The demo's sign-in services: a Microsoft-like identity provider whose
// authorize page signs a demo player in with one click, Xbox user
// authentication, XSTS, and the game's login, ownership and profile services.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace fake {

inline constexpr const char *kDemoClientId = "molvarin-demo-client";
inline constexpr const char *kDemoPlayerName = "molvarin_demo";
inline constexpr const char *kDemoPlayerId = "6d6f6c766172696e64656d6f706c6179";

// Serves under /ms, /xbl, /xsts and /mc of `base` (the server's own address) and
// returns the MOLVARIN_* assignments that point the sidecar there.
std::string identity_routes(httplib::Server &s, const std::string &base);

} // namespace fake
