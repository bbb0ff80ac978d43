// Zip reader: central directory with ZIP64, raw name bytes and flags, methods
// stored/deflate/bzip2/zstd, CRC-32 checked on every full read, bounded memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace molvarin::zip {

struct Entry {
  std::string raw_name; // name bytes exactly as stored
  uint16_t flags = 0;   // general-purpose bit flags
  uint16_t method = 0;
  uint16_t version_made_by = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
  uint32_t external_attributes = 0;
  uint64_t data_start = 0; // where the compressed data begins; set when the archive is opened
  // Info-ZIP's Unicode path field (0x7075): the UTF-8 name, kept only when the
  // field's CRC-32 matches raw_name (otherwise a later tool renamed the entry).
  std::optional<std::string> unicode_path;

  bool utf8_flag() const { return (flags & 0x0800) != 0; }
  // Names ending in '/' (or '\\'), or a DOS directory attribute.
  bool is_dir() const;
  // Unix mode (file type and permission bits) when the entry was made on Unix.
  std::optional<uint32_t> unix_mode() const;
  // A symbolic link recorded with Unix attributes.
  bool is_symlink() const;
};

// Receives decompressed content block by block; an error stops the read and is
// returned unchanged.
using Sink = std::function<Status(std::string_view block)>;

// Which part of an operation failed, for callers that word the two differently.
enum class Stage {
  File,    // opening the archive or creating the target file
  Content, // reading the archive's directory or the entry's data
  Target   // writing the target file
};

class Archive {
public:
  // Every entry's local header is read and checked against the directory, and
  // entries whose data would overlap (shared data, a header inside another
  // entry's data) are refused.
  static Result<Archive> open(const std::filesystem::path &path, Stage *failed = nullptr);
  Archive(Archive &&) noexcept;
  Archive &operator=(Archive &&) noexcept;
  ~Archive();

  const std::vector<Entry> &entries() const;
  // Another reader of the same archive, for another thread: the entries are
  // shared (the same objects), the buffers are its own.
  Result<Archive> share() const;
  // Streams the entry's content into a new file at target (parents must exist);
  // an existing file is truncated. Executable bits of a Unix entry are kept.
  // refuse_link: fail rather than write through a link found at target.
  Status extract_to(const Entry &e, const std::filesystem::path &target, Stage *failed = nullptr,
                    bool refuse_link = false);
  // Checks that the entry can be read at all: not encrypted, a known method,
  // a local header that matches the directory.
  Status check_entry(const Entry &e);
  // Streams the whole content through sink, then checks size and CRC-32.
  Status read_to(const Entry &e, const Sink &sink);
  // Reads the whole content only to check it (size and CRC-32).
  Status verify(const Entry &e);
  // Reads the content into memory; fails when it is larger than max_bytes.
  Result<std::string> read(const Entry &e, uint64_t max_bytes);

private:
  struct Impl;
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace molvarin::zip
