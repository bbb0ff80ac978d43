// The Java runtime the launcher unpacked into an instance survives a full
// install: a runtime folder that still works is linked into the new package's
// staging folder before the swap, so the old instance stays whole until then
// and nothing is downloaded again.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct RuntimeCarry {
  std::string folder{}; // e.g. "runtime-java21"; empty: nothing is carried
  // Whether the runtime in that folder still answers with the wanted version.
  std::function<bool(const stdfs::path &folder)> usable{};
};

// Links (or copies, where the file system has no links) instance/folder into
// staging/folder when it is usable and the package brought none of that name.
// Best effort: a failure leaves nothing half copied and is logged.
void carry_runtime(const stdfs::path &instance, const stdfs::path &staging, const RuntimeCarry &carry);

} // namespace molvarin::modpack
