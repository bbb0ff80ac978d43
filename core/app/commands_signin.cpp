#include "online/login_commands.hpp"
#include "registry.hpp"

namespace molvarin::app {

void add_signin_commands(Registry &r) {
  r.add({"login_microsoft", Runs::Async,
         [](const Args &, Context &c) { return online::login_microsoft(c.sidecar.get()); }});
  r.add({"cancel_login", Runs::Async, [](const Args &, Context &c) { return online::cancel_login(c.sidecar.get()); }});
  r.add({"check_login", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string code, a.req_string("deviceCode"));
           return online::check_login(code);
         }});
  r.add({"open_auth_window", Runs::Async, [](const Args &a, Context &c) -> Result<json> {
           TRY_ASSIGN(std::string url, a.req_string("url"));
           TRY_ASSIGN(std::optional<bool> mobile, a.opt_bool("mobileMode"));
           return online::open_auth_window(c.host, url, mobile);
         }});
  r.add({"close_auth_window", Runs::Async, [](const Args &, Context &c) { return online::close_auth_window(c.host); }});
}

} // namespace molvarin::app
