// Writers for the archives the fake storage hands out: zip packages (deflate,
// sizes in the local headers, no data descriptors) and tar.gz runtimes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fake {

struct ArchiveItem {
  std::string name; // "/" separated; a trailing "/" makes a folder
  std::string data;
  bool executable = false;
};

std::string zip_bytes(const std::vector<ArchiveItem> &items);
// Returns the bytes written.
std::string write_tar_gz(const std::filesystem::path &file, const std::vector<ArchiveItem> &items);

// Lower-case hexadecimal SHA-256.
std::string sha256_hex(const std::string &bytes);

} // namespace fake
