// File helpers with the error texts of the system (strerror) that commands pass on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::fs {

namespace stdfs = std::filesystem;

enum class Privacy { Shared, OwnerOnly };

// The system's own text for an error code, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code &ec);
// The system's text for a code of std::system_category (errno on Linux, a
// Win32 error on Windows), in the same form.
std::string system_error_text(int code);

Result<std::string> read_file(const stdfs::path &p);
// The last max_bytes of the file, or all of it when it is shorter.
Result<std::string> read_tail(const stdfs::path &p, uint64_t max_bytes);
// Opens the file for reading and closes it again: the system's text when it cannot be.
Status check_readable(const stdfs::path &p);
// Creates p empty, or empties it, never through a link found at p;
// flush_to_disk also waits until the file is on the disk.
Status create_empty(const stdfs::path &p, bool flush_to_disk = false);
// Flushes a folder's entries (new names, renames) to the disk.
Status sync_dir(const stdfs::path &dir);
// Last modification time, or nullopt when it cannot be read.
std::optional<std::chrono::system_clock::time_point> modified_time(const stdfs::path &p);
// Writes every byte to fd, retrying after signals.
Status write_all(int fd, std::string_view bytes);
// Writes a temporary file beside p and renames it over p, so a crash or full disk
// never leaves a half-written file; OwnerOnly creates it readable by the user only.
Status write_file_atomic(const stdfs::path &p, std::string_view bytes, Privacy privacy = Privacy::Shared);
// Appends bytes with one write call on a file opened for appending.
Status append_file(const stdfs::path &p, std::string_view bytes);
Status create_dirs(const stdfs::path &p);
// Copies a file over another (created when missing). Not std::filesystem's
// overwrite_existing: MinGW's library takes any two files for the same one
// there (no inode numbers) and refuses with "File exists".
std::error_code copy_file_replacing(const stdfs::path &from, const stdfs::path &to);
bool exists(const stdfs::path &p);

// A path from UTF-8 text (settings, JSON, archive names): its bytes unchanged
// where paths are bytes, decoded as UTF-8 where they are UTF-16. Never
// stdfs::path(std::string) for such text: on Windows that reads the bytes in
// the C runtime's narrow code page.
stdfs::path path_from_utf8(std::string_view text);
// Path as UTF-8 text; invalid sequences become U+FFFD.
std::string path_text(const stdfs::path &p);
// Path as the char * file name C libraries take (libcurl, libarchive, OpenSSL
// BIO, fopen): its UTF-8 form, the bytes unchanged where paths are bytes.
std::string narrow_path(const stdfs::path &p);
// Bytes as UTF-8 text, invalid sequences replaced with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

} // namespace molvarin::fs
