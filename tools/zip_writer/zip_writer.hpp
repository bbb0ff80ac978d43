// Zip writer: stored/deflate/bzip2/zstd entries with raw name bytes, flags,
// Unix modes and ZIP64 fields on request. Each entry goes to the output as it
// is added, so a large archive never sits in memory as a whole.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace molvarin::zip {

struct NewEntry {
  std::string name; // raw name bytes
  std::string data;
  uint16_t method = 8;              // 0 stored, 8 deflate, 12 bzip2, 93 zstd
  uint16_t flags = 0;               // bit 3 (0x0008): CRC-32 and sizes in a data descriptor after the data
  uint16_t made_by = 0x0314;        // Unix, version 2.0
  uint32_t external_attributes = 0; // set from mode when zero
  uint32_t mode = 0;                // Unix mode (e.g. 0100755); 0 leaves attributes as given
  bool zip64 = false;               // ZIP64 extra fields for this entry
  std::string extra{};              // further extra fields, in both headers
  uint16_t dos_time = 0;
  uint16_t dos_date = 0x5821; // 2024-01-01
  int level = -1;             // compression level; the method's usual one when negative
};

// Sets the entry's MS-DOS time and date to t in local time, as zip tools do.
void set_modified(NewEntry &e, std::time_t t);

// One entry's local header followed by its compressed data.
Result<std::string> local_entry(const NewEntry &e);

class Writer {
public:
  explicit Writer(std::ostream &out) : out_(out) {}
  // Compresses the entry and writes its local header and data.
  Status add(const NewEntry &e);
  // One more directory record for data already written at offset; only for
  // building archives whose entries overlap.
  Status add_record(const NewEntry &e, uint64_t offset);
  // Writes the central directory, with the ZIP64 end record and locator when
  // asked (needed past 65535 entries or 4 GiB).
  Status finish(bool zip64_end = false);

  uint64_t offset() const { return offset_; }
  uint64_t count() const { return count_; }

private:
  Status write(const std::string &bytes);

  std::ostream &out_;
  std::string central_;
  uint64_t offset_ = 0;
  uint64_t count_ = 0;
  bool finished_ = false;
};

// A whole archive in memory.
Result<std::string> build(const std::vector<NewEntry> &entries, bool zip64_end = false);

} // namespace molvarin::zip
