#include "setup.hpp"

#include <iostream>

#include "game/game_exit.hpp"
#include "game/pid_lock.hpp"
#include "install/download_modpack.hpp"
#include "sidecar_link/sidecar.hpp"
#include "store/account.hpp"
#include "store/log.hpp"
#include "support/process/process.hpp"

namespace molvarin::app {

Context make_context(Host &host) {
  return Context{host, std::make_shared<sidecar_link::SidecarManager>(), std::make_shared<BackgroundQueue>()};
}

void run_setup(Context &ctx) {
  if (auto s = store::init_launcher_log(); !s.ok())
    std::cerr << "Failed to initialize launcher logs: " << s.error() << "\n" << std::flush;
  sidecar_link::ReaderHooks hooks{game::write_pid_lock, [](std::optional<int> code, std::optional<int> signal) {
                                    return game::game_runs().exited(code, signal);
                                  }};
  if (auto s = sidecar_link::start_sidecar(*ctx.sidecar, ctx.host, std::move(hooks)); !s.ok())
    std::cerr << "Failed to start sidecar: " << s.error() << "\n" << std::flush;
  // What installs of an earlier run replaced but did not get to delete, and
  // keyring items an earlier sign-out could not remove.
  if (ctx.later) {
    ctx.later->post(install::sweep_every_channel);
    ctx.later->post(store::retry_keyring_removals);
  }
}

void shutdown(Context &ctx) {
  if (ctx.later) ctx.later->finish();
  if (ctx.sidecar) ctx.sidecar->shutdown();
  platform::stop_reaping();
}

} // namespace molvarin::app
