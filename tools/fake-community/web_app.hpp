// The community web application's account-link endpoints, on loopback: a link
// attempt's start page (opened in the auth window) with a "link" button, the
// exchange the launcher polls, and the game-account link, unlink and status calls.
#pragma once

namespace httplib {
class Server;
}

namespace fake {

void web_app_routes(httplib::Server &server);

} // namespace fake
