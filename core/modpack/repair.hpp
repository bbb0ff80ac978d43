// Repair of an installed package: every file the package put into the
// instance is checked against the size and CRC-32 of the package's directory
// (without reading it when the install record knows it untouched), and only
// the entries missing or different are fetched by range and put back, each
// checked before it replaces the file. The player's items are never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct RepairRequest {
  std::string package_url; // the installed package (the manifest cache's modpack_url)
  stdfs::path instance_dir;
  stdfs::path scratch; // a file the fetched bytes may go to (replaced, then removed)
  std::function<void(uint64_t done, uint64_t total)> checked{}; // files
  std::function<void(uint64_t done, uint64_t total)> fetched{}; // bytes
};

struct RepairResult {
  uint64_t checked = 0;  // package files looked at
  uint64_t repaired = 0; // of them put back
  uint64_t received = 0; // body bytes the server sent
};

// Errors: "Failed to verify modpack: {e}" (the package's directory), "Failed
// to repair modpack: {e}" (fetching or writing an entry).
Result<RepairResult> repair_instance(const RepairRequest &req);

} // namespace molvarin::modpack
