// File helpers with the error texts of the system (strerror) that commands pass on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace molvarin::fs {

namespace stdfs = std::filesystem;

enum class Privacy { Shared, OwnerOnly };

// The system's own text for an error code, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code &ec);

Result<std::string> read_file(const stdfs::path &p);
// Writes a temporary file beside p and renames it over p, so a crash or full disk
// never leaves a half-written file; OwnerOnly creates it readable by the user only.
Status write_file_atomic(const stdfs::path &p, std::string_view bytes, Privacy privacy = Privacy::Shared);
// Appends bytes with one write call on a file opened for appending.
Status append_file(const stdfs::path &p, std::string_view bytes);
Status create_dirs(const stdfs::path &p);
bool exists(const stdfs::path &p);

// Path as UTF-8 text; invalid sequences become U+FFFD.
std::string path_text(const stdfs::path &p);
// Bytes as UTF-8 text, invalid sequences replaced with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

} // namespace molvarin::fs
