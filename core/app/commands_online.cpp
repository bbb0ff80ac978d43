#include "online/server_status.hpp"
#include "registry.hpp"

namespace molvarin::app {

void add_online_commands(Registry &r) {
  r.add({"check_server_status", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::optional<std::string> host, a.opt_string("host"));
           return json(online::check_server_status(host));
         }});
}

} // namespace molvarin::app
