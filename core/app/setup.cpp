/*
 * Builds the shared state of a run, connects the sidecar to the game bookkeeping and takes both
 * down at the end. make_context must come first, since run_setup and shutdown work on the Context
 * it returns. run_setup hands the sidecar two hooks: one writes the pid lock, the other passes the
 * exit code and signal to GameRuns and may queue a world backup. Slow work goes to the serial
 * queue, which shares the thread pool.
 */
#include "setup.hpp"

#include <iostream>

#include "game/game_exit.hpp"
#include "game/pid_lock.hpp"
#include "install/download_modpack.hpp"
#include "sidecar_link/sidecar.hpp"
#include "snapshots/world_backups.hpp"
#include "store/account.hpp"
#include "store/log.hpp"
#include "support/process/process.hpp"
#include "support/threading/thread_pool.hpp"

namespace molvarin::app {

Context make_context(Host &host) {
  auto pool = std::make_shared<ThreadPool>();
  // The queue is built from *pool before pool is moved into the Context below; after that move the
  // local pointer is empty.
  auto later = std::make_shared<SerialQueue>(*pool);
  return Context{host, std::make_shared<sidecar_link::SidecarManager>(), std::move(pool), std::move(later),
                 std::make_shared<game::GameRuns>()};
}

void run_setup(Context &ctx) {
  if (auto s = store::init_launcher_log(); !s.ok())
    std::cerr << "Failed to initialize launcher logs: " << s.error() << "\n" << std::flush;
  // Held weakly so the exit hook does not keep the queue alive beyond its owners. Once the queue
  // is gone, lock() gives null and the backup is skipped.
  std::weak_ptr<SerialQueue> later = ctx.later;
  sidecar_link::ReaderHooks hooks{game::write_pid_lock,
                                  [runs = ctx.game_runs, later](std::optional<int> code, std::optional<int> signal) {
                                    auto crash = runs->exited(code, signal);
                                    // A normal end: the worlds are backed up, when the player asked
                                    // for it, off the reader's thread.
                                    auto instance = runs->instance();
                                    auto queue = later.lock();
                                    if (code == 0 && !signal && instance && queue)
                                      queue->post([instance] {
                                        // A backup that throws is dropped here, so the exception
                                        // does not escape into the queue's thread.
                                        try {
                                          snapshots::back_up_after_exit(*instance);
                                        } catch (...) {}
                                      });
                                    return crash;
                                  }};
  if (auto s = sidecar_link::start_sidecar(*ctx.sidecar, emit_to(ctx.host), std::move(hooks)); !s.ok())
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
