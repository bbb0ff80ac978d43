/*
 * Takes commands line by line, looks each up by name and calls its handler on the reading thread.
 * A line that cannot be used, or a handler that throws a std::exception, costs one error message
 * and the loop goes on with the next line. Shutdown is a separate step for after the input has
 * ended.
 */
#include "command_table.hpp"

#include <string>

#include "document_check.hpp"
#include "support/strings/text.hpp"
#include "support/system/system.hpp"

namespace molvarin::sidecar_program {

CommandTable::CommandTable(Output::Writer writer, SidecarLog::Path log_file)
    : out(std::move(writer)), log(std::move(log_file)) {}

void handle_line(CommandTable &program, std::string_view raw) {
  std::string_view line = text::trim(raw);
  if (line.empty()) return;
  // Nesting is measured on the raw text first, so parse_json never gets a document that failed
  // that check. Both failures end up in parsed and share the report below.
  Status shallow = check_nesting(line, "the command");
  Result<json> parsed = shallow.ok() ? parse_json(line, Duplicates::Allow) : Result<json>(err(shallow.error()));
  if (!parsed.ok()) {
    // The parser quotes what it read last; that may be part of a secret.
    std::string why = parsed.error().substr(0, parsed.error().find("; last read"));
    program.log.line("Unreadable command line: " + why);
    program.out.error("The sidecar received a command it could not read: " + why);
    return;
  }
  const json &command = *parsed;
  program.log.line("Command: " + to_compact(redacted(command)));
  // A value that is not an object has no members to search, so it gets end() here and is_object is
  // tested first below.
  auto cmd = command.is_object() ? command.find(sidecar_protocol::kCommandKey) : command.end();
  if (!command.is_object() || cmd == command.end() || !cmd->is_string()) {
    program.out.error("The sidecar received a command without a name");
    return;
  }
  const std::string &name = cmd->get_ref<const std::string &>();
  auto handler = program.commands.find(name);
  if (handler == program.commands.end()) {
    program.out.error("Unknown command: " + name);
    return;
  }
  try {
    handler->second(command);
  } catch (const std::exception &e) {
    program.log.line("Command " + name + " failed: " + e.what());
    program.out.error("The command " + name + " failed: " + e.what());
  }
}

int run(CommandTable &program, std::istream &in) {
  program.log.line("Sidecar started (pid " + std::to_string(platform::current_process_id()) + ")");
  for (std::string line; std::getline(in, line);)
    handle_line(program, line);
  program.log.line("Standard input ended; the sidecar stops (a running game keeps running)");
  return 0;
}

void shutdown(CommandTable &program) {
  // The steps go before the pool because they wait for tasks that need its workers. The list is
  // cleared afterwards so that a second call does not run them again.
  for (auto step = program.shutdown_steps.rbegin(); step != program.shutdown_steps.rend(); ++step)
    (*step)();
  program.shutdown_steps.clear();
  program.pool->shutdown();
}

} // namespace molvarin::sidecar_program
