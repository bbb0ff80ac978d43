// Applying a delta package so that it can be undone. Its files are unpacked
// into ".{name}.molvarin-delta" beside the instance (one file system, so
// every later step is a rename), after a check that they fit. A journal there
// lists every step before the first one runs: removals and replaced files are
// renamed aside, new files renamed in. A failure rolls the steps back; a
// killed launcher's journal is rolled back by the next install or launch, or,
// once the last step is marked done, only cleared away.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

// Step boundaries, observed by tests that stop the process there.
enum class DeltaPoint {
  Journaled, // the journal is written, the instance not yet touched
  Step,      // after each step
  Done,      // the done mark exists
};
using DeltaHook = std::function<void(DeltaPoint)>;

struct DeltaApply {
  stdfs::path download;                         // the checked delta zip
  stdfs::path instance;                         // resolved
  std::optional<std::string> installed_version; // the channel's installed version
  std::string modpack_version;                  // the manifest's target version
  DeltaHook hook{};
};

// The apply of the delta texts; any failure leaves the instance as it was
// (unless the roll back itself fails, which the text then says).
// unreadable tells a fault of the archive from one of the disk.
Status apply_delta_package(const DeltaApply &req, bool &unreadable);

// What a killed apply left beside the instance: a launcher log line, or
// nullopt when nothing was there.
Result<std::optional<std::string>> recover_interrupted_delta(const stdfs::path &instance);

} // namespace molvarin::modpack
