// Open files for the readers and writers of archives, digests and downloads.
// Handles are descriptors of the C runtime (an int on every platform), never
// inherited by the programs we start. Errors carry the system's text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"
#include "unique_fd.hpp"

namespace molvarin::fs {

enum class OpenFor {
  Read,    // an existing file
  Update,  // reading and writing; created when missing, contents kept
  Replace, // writing; created when missing, emptied otherwise
};

struct OpenOptions {
  // Fails instead of following a symbolic link found at the path.
  bool refuse_link = false;
  // Permission bits of a file created now, before the umask (Unix bits; the
  // platforms without them ignore these).
  unsigned create_mode = 0644;
};

Result<UniqueFd> open_file(const std::filesystem::path &p, OpenFor use, OpenOptions options = {});

// Up to n bytes from the current position; 0 at the end.
Result<size_t> read_some(int fd, void *buf, size_t n);
// Up to n bytes at offset, leaving the position alone; 0 at the end.
Result<size_t> read_at(int fd, void *buf, size_t n, uint64_t offset);

// All of bytes at offset, leaving the position alone.
Status write_at(int fd, std::string_view bytes, uint64_t offset);
// Cuts or extends the file to size (an extension reads as zeros and, where the
// file system allows, takes no space).
Status set_size(int fd, uint64_t size);

struct OpenFileInfo {
  uint64_t size = 0;
  bool regular = false; // a plain file (not a folder, device or pipe)
};
Result<OpenFileInfo> file_info(int fd);

// A second handle on the same open file.
Result<UniqueFd> duplicate(int fd);

// Unix permission bits of the open file: set them all, or add some (0111 for
// the executable bits). Nothing to do where files have no such bits.
Status set_permissions(int fd, unsigned bits);
Status add_permissions(int fd, unsigned bits);

// A stdio stream on a file: Update reads and writes ("r+b", created when
// missing), Replace writes ("wb"), Read reads ("rb"). New files get the
// permissions fopen gives them unless told otherwise.
Result<UniqueFile> open_stream(const std::filesystem::path &p, OpenFor use, OpenOptions options = {false, 0666});
// Flushes the stream, cuts the file to size and leaves the position there.
Status cut_stream(std::FILE *f, uint64_t size);
// Flushes the stream and waits until its data is on the disk.
Status flush_stream_to_disk(std::FILE *f);

// Size and modification time (nanoseconds since the epoch) of a regular file,
// links followed; nullopt for anything else or when it cannot be read.
struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
};
std::optional<FileStamp> regular_file_stamp(const std::filesystem::path &p);

} // namespace molvarin::fs
