// download_modpack: brings a channel's instance directory to the version its
// manifest names (delta first, full package as fallback), then the Java
// runtime and the mod loader, then records the new version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "install_progress.hpp"
#include "net/http.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"
#include "support/threading/thread_pool.hpp"

namespace molvarin::install {

namespace stdfs = std::filesystem;

// Told when a download is tried again after a failure or a too-slow server.
using ReconnectSink = std::function<void(const http::RetryNotice &)>;

// Done once installed and recorded; else the first failure's text. Progress goes to
// progress, throttled (see install_progress.hpp). The instance a full install
// replaced is deleted on later, after the answer (at once without one).
// Every download obeys http::download_policy(); cancel_download_modpack ends
// the command with kModpackDownloadCancelled, the instance as it was unless
// the new package had already been swapped in.
Status download_modpack(const std::optional<std::string> &channel, std::optional<bool> force_full,
                        const ProgressSink &progress = {}, SerialQueue *later = nullptr,
                        const ReconnectSink &reconnecting = {});

// The running download_modpack of that channel (resolved as download_modpack
// resolves it), or of every channel, is told to stop: true when one was running.
Result<json> cancel_download_modpack(const std::optional<std::string> &channel);

// Deletes the instances that installs replaced beside this one; a failure goes to the launcher log.
void sweep_replaced_instances(const stdfs::path &instance);
// The same for every channel's instance: what a run that ended too early left.
void sweep_every_channel();

} // namespace molvarin::install
