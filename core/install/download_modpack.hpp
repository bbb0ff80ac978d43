// download_modpack: brings a channel's instance directory to the version its
// manifest names (delta first, full package as fallback), then the Java
// runtime and the mod loader, then records the new version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "install_progress.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"
#include "support/threading/thread_pool.hpp"

namespace molvarin::install {

namespace stdfs = std::filesystem;

// Done once installed and recorded; else the first failure's text. Progress goes to
// progress, throttled (see install_progress.hpp). The instance a full install
// replaced is deleted on later, after the answer (at once without one).
Status download_modpack(const std::optional<std::string> &channel, std::optional<bool> force_full,
                        const ProgressSink &progress = {}, SerialQueue *later = nullptr);

// Deletes the instances that installs replaced beside this one; a failure goes to the launcher log.
void sweep_replaced_instances(const stdfs::path &instance);
// The same for every channel's instance: what a run that ended too early left.
void sweep_every_channel();

} // namespace molvarin::install
