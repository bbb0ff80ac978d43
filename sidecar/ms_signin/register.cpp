// Plugs the sign-in into launcher-sidecar: the "login" and "cancel" commands
// and the token provider asked right before a game is spawned.
#include <memory>

#include "command_table.hpp"
#include "ms_signin/service.hpp"

namespace molvarin::sidecar_program {

namespace {

std::string member(const json &v, const char *a, const char *b) {
  auto x = v.find(a);
  if (x == v.end() || !x->is_object()) return "";
  auto y = x->find(b);
  return y != x->end() && y->is_string() ? y->get<std::string>() : "";
}

// Messages go out unchanged; the log only learns what happened, never a token.
void emit_and_log(CommandTable &program, const json &m) {
  namespace protocol = sidecar_protocol;
  std::string type = m.value(protocol::kTypeKey, "");
  if (type == protocol::kSuccess)
    program.log.line("Sign-in succeeded for " + member(m["data"], "profile", "name"));
  else if (type == protocol::kTokenUpdate)
    program.log.line("Game token renewed for " + member(m["data"], "profile", "name"));
  else if (type == protocol::kError)
    program.log.line("Sign-in failed: " + m.value("message", ""));
  else if (type == sidecar_protocol::kLoginStarted)
    program.log.line("Sign-in address handed to the launcher");
  program.out.send(m);
}

} // namespace

void register_signin(CommandTable &program) {
  // Shared by the command, the token provider and the shutdown step, which
  // cancels a waiting sign-in and waits for its task.
  auto service = std::make_shared<signin::SigninService>(
      [&program](const json &m) { emit_and_log(program, m); }, signin::config_from_environment,
      [&program](const std::string &line) { program.log.line(line); }, program.pool.get());
  program.add_command(sidecar_protocol::kLogin, [&program, service](const json &) {
    program.log.line("Sign-in started");
    service->login();
  });
  program.add_command(sidecar_protocol::kCancel, [&program, service](const json &) {
    program.log.line("Sign-in cancel asked");
    service->cancel();
  });
  program.token_provider = [service](const Account &from_request) -> Result<Account> {
    TRY_ASSIGN(std::string token, service->token_for_launch(from_request.uuid, from_request.access_token));
    Account a = from_request;
    a.access_token = std::move(token);
    return a;
  };
  program.at_shutdown([service] { service->shutdown(); });
}

} // namespace molvarin::sidecar_program
