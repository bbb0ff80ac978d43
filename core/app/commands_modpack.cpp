/*
 * Registers the commands that check, download, cancel and verify a modpack. Each takes an optional
 * channel and passes it on unresolved, so the modules below decide what an absent one means.
 * Download and verify also report while they run, through events the host sends to the page; their
 * final result is the command's own answer.
 */
#include "install/download_modpack.hpp"
#include "install/verify_modpack.hpp"
#include "modpack/update_check.hpp"
#include "registry.hpp"

namespace molvarin::app {

void add_modpack_commands(Registry &r) {
  r.add({"check_update", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           return modpack::check_update(channel);
         }});
  r.add({"get_modpack_manifest_metadata", Runs::Async, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           return modpack::get_modpack_manifest_metadata(channel);
         }});
  r.add({"download_modpack", Runs::Async, [](const Args &a, Context &c) -> Result<json> {
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           TRY_ASSIGN(auto force_full, a.opt_bool("forceFull"));
           // The callbacks capture this reference, so the host has to outlive the download.
           Host &host = c.host;
           TRY_STATUS(install::download_modpack(
               channel, force_full,
               [&host](const std::string &stage, uint64_t done, uint64_t total) {
                 // The status of the emit below is dropped, so a page that cannot be reached does
                 // not stop the install.
                 json payload{{"stage", stage}, {"done", done}, {"total", total}};
                 (void)host.emit("modpack-install-progress", payload);
               },
               c.later.get(),
               [&host](const http::RetryNotice &n) {
                 // A retry uses the same event as ordinary progress and is told apart by its
                 // stage. A total that is not known is sent as 0.
                 json payload{{"stage", "reconnecting"}, {"done", n.offset},       {"total", n.total.value_or(0)},
                              {"attempt", n.attempt},    {"attempts", n.attempts}, {"reason", n.reason}};
                 (void)host.emit("modpack-install-progress", payload);
               }));
           return json("Installation complete");
         }});
  // Sync, so it is answered inline by the dispatching thread and needs no worker while the
  // download occupies one.
  r.add({"cancel_download_modpack", Runs::Sync, [](const Args &a, Context &) -> Result<json> {
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           return install::cancel_download_modpack(channel);
         }});
  r.add({"verify_modpack", Runs::Async, [](const Args &a, Context &c) -> Result<json> {
           TRY_ASSIGN(auto channel, a.opt_string("channel"));
           Host &host = c.host;
           // Verification has its own event name, so its progress is not mixed up with that of an
           // install.
           return install::verify_modpack(channel, [&host](const std::string &stage, uint64_t done, uint64_t total) {
             json payload{{"stage", stage}, {"done", done}, {"total", total}};
             (void)host.emit("modpack-verify-progress", payload);
           });
         }});
}

} // namespace molvarin::app
