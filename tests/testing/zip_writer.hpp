// Zip archives for tests, made with the product's writer: any name bytes,
// flags, methods 0/8/12/93, Unix attributes and ZIP64 records on request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zip_writer/zip_writer.hpp"

namespace molvarin::testing {

using ZipItem = zip::NewEntry;

// Helpers for common items.
ZipItem zfile(std::string name, std::string data, uint16_t method = 8);
ZipItem zdir(std::string name);

struct ZipOptions {
  bool zip64_end = false; // write the ZIP64 end record and locator
};

// Both throw when the writer refuses the items.
std::string build_zip(const std::vector<ZipItem> &items, ZipOptions opts = {});
void write_zip(const std::filesystem::path &p, const std::vector<ZipItem> &items, ZipOptions opts = {});

// Hostile archives whose entries overlap: two directory records sharing one
// entry's data, and an entry whose local header lies inside another's data.
std::string shared_data_zip();
std::string quoted_zip();

} // namespace molvarin::testing
