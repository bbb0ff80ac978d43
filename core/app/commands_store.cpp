// The settings, log and account commands: the page's side of the store.
#include "registry.hpp"
#include "store/account.hpp"
#include "store/log.hpp"
#include "store/settings.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"

namespace molvarin::app {

namespace {

// Sorts a log read into its three outcomes: a failure stays an error, a log that does not exist
// becomes a successful answer with the not-found text, and a text is moved out as the answer.
Result<json> text_or_not_found(Result<std::optional<std::string>> text) {
  if (!text.ok()) return text.take_error();
  if (!*text) return json(page_errors::kLogFileNotFound);
  // The first star opens the result, the second the optional; both were checked above.
  return json(std::move(**text));
}

// Answers null when no account is stored. The members are copied one by one, so a field added to
// AuthConfig does not reach the page until it is added here.
Result<json> account_value() {
  TRY_ASSIGN(std::optional<store::AuthConfig> a, store::read_account());
  if (!a) return json(nullptr);
  json out = json::object();
  out["access_token"] = a->access_token;
  out["player_name"] = a->player_name;
  out["player_uuid"] = a->player_uuid;
  return out;
}

} // namespace

void add_store_commands(Registry &r) {
  // The settings cross as one string and not as a json object, so the page parses them itself;
  // save_config takes them back in the same form.
  r.add({"get_config", Runs::Sync, [](const Args &, Context &) -> Result<json> {
           TRY_ASSIGN(std::string text, store::read_settings_text());
           return json(std::move(text));
         }});
  r.add({"save_config", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string config, a.req_string("config"));
           TRY_STATUS(store::write_settings_text(config));
           return json("Config saved");
         }});
  r.add({"get_default_install_path", Runs::Sync, [](const Args &, Context &) -> Result<json> {
           TRY_ASSIGN(std::filesystem::path p, store::default_install_path());
           return json(fs::path_text(p));
         }});
  // Async because the folder dialog blocks its thread until the player is done. Cancelling is not
  // an error: it answers null.
  r.add({"pick_install_dir", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           auto chosen = c.host.pick_folder();
           return chosen ? json(*chosen) : json(nullptr);
         }});

  r.add({"get_launcher_log", Runs::Sync,
         [](const Args &, Context &) { return text_or_not_found(store::read_launcher_log()); }});
  r.add({"get_launcher_log_tail", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           // The limit is required, so a call without it is refused and does not fall back to the
           // whole log.
           TRY_ASSIGN(uint64_t limit, a.req_u64("limitBytes"));
           return text_or_not_found(store::read_launcher_log_tail(limit));
         }});
  r.add({"get_launcher_log_folder", Runs::Sync,
         [](const Args &, Context &) -> Result<json> { return json(fs::path_text(store::launcher_log_folder())); }});
  r.add({"log_frontend_message", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string msg, a.req_string("msg"));
           // The prefix tells the page's lines from the core's own in the shared log.
           store::append_launcher_log("[FRONTEND] " + msg);
           return json(nullptr);
         }});

  r.add({"save_auth_info", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string data, a.req_string("tokenData"));
           TRY_STATUS(store::save_signed_in_account(data));
           return json("Auth info saved");
         }});
  // Takes the same argument as save_auth_info but goes to a different store function, for a
  // renewed token and not a new sign-in, so the two are not interchangeable.
  r.add({"update_auth_token", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(std::string data, a.req_string("tokenData"));
           TRY_STATUS(store::save_renewed_token(data));
           return json("Auth token updated");
         }});
  r.add({"get_auth_info", Runs::Sync, [](const Args &, Context &) { return account_value(); }});
  r.add({"logout", Runs::Sync, [](const Args &, Context &) -> Result<json> {
           // Logged before the sign-out, so a failed attempt also leaves its line.
           store::append_launcher_log("Command: logout called");
           TRY_STATUS(store::sign_out());
           return json("Logged out");
         }});
}

} // namespace molvarin::app
