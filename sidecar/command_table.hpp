// The sidecar's command table: commands read one JSON line at a time.
// Commands register themselves here; a long command runs as a task on the
// program's pool so that "status" and "stop" are answered while it works.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "sidecar_log.hpp"
#include "support/json/json.hpp"
#include "support/protocol/sidecar_protocol.hpp"
#include "support/result.hpp"
#include "support/threading/thread_pool.hpp"

namespace molvarin::sidecar_program {

// The account a launch plays with (auth.mclc of the request) and the request
// itself, as the protocol shared with the core defines them.
using Account = sidecar_protocol::LaunchAccount;
using LaunchRequest = sidecar_protocol::LaunchRequest;
using GameWindow = sidecar_protocol::GameWindow;
using sidecar_protocol::parse_launch_request;

// Asked right before the game is spawned. It may hand back a fresher account
// (and tell the core with a token_update message); an error stops the launch
// with that text. The default gives the request's account unchanged.
using TokenProvider = std::function<Result<Account>(const Account &from_request)>;

// Receives the whole command object; runs on the reading thread.
using CommandHandler = std::function<void(const json &command)>;

struct CommandTable {
  Output out;
  SidecarLog log;
  std::map<std::string, CommandHandler, std::less<>> commands;
  TokenProvider token_provider = [](const Account &a) -> Result<Account> { return a; };

  // The workers of the long commands (a launch, a sign-in, a stop's grace
  // period), shared by their owners and shut down last.
  std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>();

  // What the commands' owners do once the input has ended (their tasks
  // waited for), newest first.
  std::vector<std::function<void()>> shutdown_steps;

  CommandTable() = default;
  CommandTable(Output::Writer writer, SidecarLog::Path log_file);
  void add_command(std::string name, CommandHandler handler) { commands[std::move(name)] = std::move(handler); }
  void at_shutdown(std::function<void()> step) { shutdown_steps.push_back(std::move(step)); }
};

// One input line: blank lines are skipped; anything that is not an object
// with a known "cmd" gets an error message.
void handle_line(CommandTable &program, std::string_view line);

// Reads lines until the input ends; the caller then shuts down and leaves,
// so that a game that runs keeps running. Returns the exit code.
int run(CommandTable &program, std::istream &in);

// Runs the shutdown steps, then shuts the pool down: every command's task has
// ended and every worker is joined; a running game is left running.
void shutdown(CommandTable &program);

// Defined by the sign-in library (ms_signin/).
void register_signin(CommandTable &program);

} // namespace molvarin::sidecar_program
