// The game commands: launch, status, stop, the PID lock and the game's log.
#include "game/game_log.hpp"
#include "game/launch.hpp"
#include "game/pid_lock.hpp"
#include "game/process.hpp"
#include "registry.hpp"
#include "store/log.hpp"
#include "support/errors/page_errors.hpp"
#include "support/protocol/sidecar_protocol.hpp"
#include "support/system/system.hpp"

namespace molvarin::app {

void add_game_commands(Registry &r) {
  // Reads the whole process table (the page asks every second): on a worker,
  // never on the window's thread.
  r.add({"check_game_status_native", Runs::Async, [](const Args &, Context &c) -> Result<Value> {
           auto pid = game::running_game_pid(c.sidecar.get());
           // Without a pid the answer still has both members, pid as an explicit null, so the page
           // reads one shape in either case.
           if (!pid) return Value{{"running", false}, {"pid", nullptr}};
           return Value{{"running", true}, {"pid", *pid}};
         }});
  r.add({"stop_game", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           game::stop_game(c.sidecar.get(), c.game_runs.get());
           // Fixed text: it says nothing about whether a game was running or has ended.
           return json("Stop command sent (and native check triggered)");
         }});
  r.add({"request_game_status", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           store::append_launcher_log("Command: request_game_status called");
           TRY_STATUS(
               sidecar_link::send_to_sidecar(c.sidecar.get(), sidecar_protocol::command(sidecar_protocol::kStatus)));
           // Confirms the send only; the status itself is not part of this answer. A failed send
           // has already returned its error.
           return json("Status request sent");
         }});
  r.add({"report_pid", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           // A missing, mistyped or too large pid returns here, before the lock is touched.
           TRY_ASSIGN(uint32_t pid, a.req_u32("pid"));
           game::write_pid_lock(pid);
           return json(nullptr);
         }});
  r.add({"get_game_log", Runs::Sync, [](const Args &, Context &) -> Result<json> {
           TRY_ASSIGN(std::optional<std::string> text, game::read_game_log());
           // A log that does not exist is a successful answer holding the not-found text; only a
           // failed read is an error.
           if (!text) return json(page_errors::kLogFileNotFound);
           return json(std::move(*text));
         }});
  r.add({"launch_game", Runs::Async, [](const Args &, Context &c) -> Result<json> {
           // The registry fills in game_runs when the host gave none, and stop_game gets the same
           // object, so launch and stop share one record of runs.
           TRY_STATUS(game::launch_game(game::default_launch_env(c.sidecar.get(), c.game_runs.get())));
           return json("Launch Initiated via Sidecar");
         }});
  r.add({"get_system_memory", Runs::Sync,
         [](const Args &, Context &) -> Result<json> { return json(platform::total_physical_memory()); }});
}

} // namespace molvarin::app
