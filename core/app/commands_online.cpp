/*
 * Registers the commands for skins, notices, chat, reachability, event mode and the launcher's own
 * update. All of them run on workers, so a slow network holds up a worker and not the thread that
 * dispatched the call. Arguments are decoded before the module is called, so a bad one is refused
 * with nothing sent.
 */
#include "online/community.hpp"
#include "online/event_mode.hpp"
#include "online/reachability.hpp"
#include "online/server_status.hpp"
#include "online/skin.hpp"
#include "registry.hpp"
#include "self_update/launcher_update.hpp"

namespace molvarin::app {

void add_online_commands(Registry &r) {
  r.add({"upload_skin", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string path, a.req_string("path"));
           TRY_ASSIGN(std::string variant, a.req_string("variant"));
           TRY_STATUS(online::upload_skin(path, variant));
           return json("Skin uploaded successfully");
         }});
  // Returns Value rather than json so that the records keep the member order they were built in;
  // sorted json would lose it.
  r.add({"get_notices_from_db", Runs::Async, [](const Args &a, Context &) -> Result<Value> {
           TRY_ASSIGN(std::optional<std::string> keyword, a.opt_string("keyword"));
           return online::get_notices_from_db(keyword);
         }});
  r.add({"get_chat_history", Runs::Async, [](const Args &a, Context &) -> Result<Value> {
           TRY_ASSIGN(std::optional<std::string> source, a.opt_string("source"));
           return online::get_chat_history(source);
         }});
  r.add({"check_server_status", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::optional<std::string> host, a.opt_string("host"));
           // There is no error branch after decoding: whatever the check returns is wrapped as the
           // answer.
           return json(online::check_server_status(host));
         }});
  r.add({"check_web_url_reachable", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string url, a.req_string("url"));
           // Absent and null both arrive as an empty optional, which leaves the choice of timeout
           // to the check.
           TRY_ASSIGN(std::optional<uint64_t> timeout, a.opt_u64("timeoutMs"));
           return json(online::check_web_url_reachable(url, timeout));
         }});
  r.add({"get_event_mode_state", Runs::Async, [](const Args &, Context &) -> Result<Value> {
           // The clock is passed as a function, so the time is read when the module asks for it
           // and not when the command starts.
           auto state =
               online::get_event_mode_state([] { return rfc3339::from_system(std::chrono::system_clock::now()); });
           return state.to_json();
         }});
  r.add({"download_launcher_update", Runs::Async, [](const Args &a, Context &c) -> Result<json> {
           TRY_ASSIGN(std::string url, a.req_string("url"));
           TRY_ASSIGN(std::string signature, a.req_string("signature"));
           TRY_STATUS(self_update::download_launcher_update(url, signature, emit_to(c.host),
                                                            self_update::updater_public_key()));
           return json(nullptr);
         }});
  // The module ends the application through the callback, which goes by way of the host. Once it
  // is called, the null answer below is not certain to reach the page.
  r.add({"apply_launcher_update", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           TRY_STATUS(self_update::apply_launcher_update([&c](int code) { c.host.exit_app(code); },
                                                         self_update::updater_public_key()));
           return json(nullptr);
         }});
}

} // namespace molvarin::app
