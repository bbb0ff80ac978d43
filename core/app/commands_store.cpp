#include "registry.hpp"
#include "store/account.hpp"
#include "store/log.hpp"
#include "store/settings.hpp"

namespace molvarin::app {

void add_store_commands(Registry &r) {
  r.add({"get_config", Runs::Sync, [](const Args &, Context &) { return store::get_config(); }});
  r.add({"save_config", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string config, a.req_string("config"));
           return store::save_config(config);
         }});
  r.add({"get_default_install_path", Runs::Sync,
         [](const Args &, Context &) { return store::get_default_install_path(); }});
  r.add({"pick_install_dir", Runs::Async, [](const Args &, Context &c) { return store::pick_install_dir(c.host); }});

  r.add({"get_launcher_log", Runs::Sync, [](const Args &, Context &) { return store::get_launcher_log(); }});
  r.add({"get_launcher_log_tail", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(uint64_t limit, a.req_u64("limitBytes"));
           return store::get_launcher_log_tail(limit);
         }});
  r.add({"get_launcher_log_folder", Runs::Sync,
         [](const Args &, Context &) { return store::get_launcher_log_folder(); }});
  r.add({"log_frontend_message", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string msg, a.req_string("msg"));
           return store::log_frontend_message(msg);
         }});

  r.add({"save_auth_info", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string data, a.req_string("tokenData"));
           return store::save_auth_info(data);
         }});
  r.add({"update_auth_token", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string data, a.req_string("tokenData"));
           return store::update_auth_token(data);
         }});
  r.add({"get_auth_info", Runs::Sync, [](const Args &, Context &) { return store::get_auth_info(); }});
  r.add({"logout", Runs::Sync, [](const Args &, Context &) { return store::logout(); }});
}

} // namespace molvarin::app
