// A full package read where it is published, by range requests: its end
// records and central directory first, then the entries wanted. The bytes go
// to a scratch file of the package's length at their own offsets (the rest
// stays a hole), so the ordinary zip reader opens it and checks every fetched
// entry's name rule and CRC-32 as for a whole download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/range_fetch.hpp"
#include "support/archive/zip.hpp"
#include "support/files/unique_fd.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

// Where the end of central directory record says the directory is.
struct DirectorySpan {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::optional<uint64_t> zip64_end; // offset of the ZIP64 end record, when the locator names one
};
// Finds the end record in the last bytes of a file (tail begins at tail_offset
// of a file of `total` bytes). A ZIP64 end record outside the tail is left to
// the caller: zip64_end is set and offset and size are those of the 32-bit record.
Result<DirectorySpan> find_directory(std::string_view tail, uint64_t tail_offset, uint64_t total);
// Reads offset and size from a ZIP64 end record (56 bytes or more).
Result<DirectorySpan> read_zip64_end(std::string_view record);

class RemotePackage {
public:
  // Reads the directory of the package at url into scratch (replaced).
  static Result<RemotePackage> open(const std::string &url, const stdfs::path &scratch);

  const std::vector<zip::Entry> &entries() const { return entries_; }
  uint64_t total() const { return source_.total; }
  uint64_t directory_bytes() const { return directory_bytes_; }
  // Body bytes the server sent so far.
  uint64_t received() const { return received_; }
  // The bytes of entry i in the file: its local header, data and data
  // descriptor, up to the next entry or the directory.
  http::ByteRange span(size_t i) const;

  // Fetches the entries' spans (joined where they touch), then opens the
  // scratch file as an archive whose listed entries can be read.
  Result<zip::Archive> fetch(const std::vector<size_t> &which, const std::function<void(uint64_t, uint64_t)> &progress,
                             size_t *requests = nullptr);

private:
  http::RangeSource source_;
  stdfs::path scratch_;
  fs::UniqueFd file_;
  std::vector<zip::Entry> entries_;
  std::vector<uint64_t> span_end_;
  uint64_t directory_bytes_ = 0;
  uint64_t received_ = 0;
};

} // namespace molvarin::modpack
