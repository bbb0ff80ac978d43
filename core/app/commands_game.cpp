#include "game/game_log.hpp"
#include "game/launch.hpp"
#include "game/process.hpp"
#include "registry.hpp"

namespace molvarin::app {

void add_game_commands(Registry &r) {
  // Reads the whole process table (the page asks every second): on a worker,
  // never on the window's thread.
  r.add({"check_game_status_native", Runs::Async,
         [](const Args &, Context &) { return game::check_game_status_native(); }});
  r.add({"stop_game", Runs::Async,
         [](const Args &, Context &c) { return game::stop_game(c.sidecar.get(), c.game_runs.get()); }});
  r.add({"request_game_status", Runs::Async,
         [](const Args &, Context &c) { return game::request_game_status(c.sidecar.get()); }});
  r.add({"report_pid", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(uint32_t pid, a.req_u32("pid"));
           return game::report_pid(pid);
         }});
  r.add({"get_game_log", Runs::Sync, [](const Args &, Context &) { return game::get_game_log(); }});
  r.add({"launch_game", Runs::Async, [](const Args &, Context &c) {
           return game::launch_game(game::default_launch_env(c.sidecar.get(), c.game_runs.get()));
         }});
  r.add({"get_system_memory", Runs::Sync, [](const Args &, Context &) { return game::get_system_memory(); }});
}

} // namespace molvarin::app
