// Builds zip archives byte by byte for tests: any name bytes, flags, methods
// 0/8/12/93, Unix attributes and ZIP64 records on request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace molvarin::testing {

struct ZipItem {
  std::string name; // raw name bytes
  std::string data;
  uint16_t method = 8;
  uint16_t flags = 0;
  uint16_t made_by = 0x0314;        // Unix, version 2.0
  uint32_t external_attributes = 0; // set from mode when zero
  uint32_t mode = 0;                // Unix mode (e.g. 0100755); 0 leaves attributes as given
  bool zip64 = false;               // ZIP64 extra fields for this entry
  std::string extra{};              // further extra fields, in both headers
};

// Helpers for common items.
ZipItem zfile(std::string name, std::string data, uint16_t method = 8);
ZipItem zdir(std::string name);

struct ZipOptions {
  bool zip64_end = false; // write the ZIP64 end record and locator
};

std::string build_zip(const std::vector<ZipItem> &items, ZipOptions opts = {});
void write_zip(const std::filesystem::path &p, const std::vector<ZipItem> &items, ZipOptions opts = {});

// Hostile archives whose entries overlap: two directory records sharing one
// entry's data, and an entry whose local header lies inside another's data.
std::string shared_data_zip();
std::string quoted_zip();

} // namespace molvarin::testing
