// The store's commands called by name through a registry of their own, as
// the pages call them; each function has the command's name.
#pragma once

#include <string>

#include "app/registry.hpp"
#include "testing/null_host.hpp"

namespace molvarin::app::store_calls {

inline Result<json> call(const std::string &name, json args = json::object(), Host *host = nullptr) {
  molvarin::testing::NullHost none;
  Registry r{Context{host ? *host : none, nullptr, nullptr}};
  add_store_commands(r);
  return r.call(name, std::move(args));
}

inline Result<json> get_config() { return call("get_config"); }
inline Result<json> save_config(const std::string &config) { return call("save_config", {{"config", config}}); }
inline Result<json> get_default_install_path() { return call("get_default_install_path"); }
inline Result<json> pick_install_dir(Host &host) { return call("pick_install_dir", json::object(), &host); }
inline Result<json> get_launcher_log() { return call("get_launcher_log"); }
inline Result<json> get_launcher_log_tail(uint64_t limit) {
  return call("get_launcher_log_tail", {{"limitBytes", limit}});
}
inline Result<json> get_launcher_log_folder() { return call("get_launcher_log_folder"); }
inline Result<json> log_frontend_message(const std::string &msg) {
  return call("log_frontend_message", {{"msg", msg}});
}
inline Result<json> save_auth_info(const std::string &data) { return call("save_auth_info", {{"tokenData", data}}); }
inline Result<json> update_auth_token(const std::string &data) {
  return call("update_auth_token", {{"tokenData", data}});
}
inline Result<json> get_auth_info() { return call("get_auth_info"); }
inline Result<json> logout() { return call("logout"); }

} // namespace molvarin::app::store_calls
