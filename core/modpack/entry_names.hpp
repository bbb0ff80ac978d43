// Name rules for archive entries and delta paths. Pure functions; names use
// "/" and "\" alike as separators, as on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::modpack {

struct EntryPath {
  std::string path; // relative, "/"-separated, no empty or "." components
  bool dir = false; // the name ended in a separator
};

// Full package names: the UTF-8 flag selects UTF-8; otherwise a UTF-8 or UTF-16
// byte-order mark selects that encoding (the mark is dropped); then the zip's
// checked Unicode path field when there is one; then the bytes as UTF-8 when
// they are valid UTF-8 with a multi-byte sequence (Info-ZIP stores UTF-8
// unflagged); anything else is Shift_JIS read as CP932. Undecodable bytes
// become U+FFFD.
std::string decode_package_name(std::string_view raw, bool utf8_flag,
                                const std::optional<std::string> &unicode_path = std::nullopt);

// Accepts only plain relative names without control characters; otherwise
// "Zip entry contains invalid path: {decoded}".
Result<EntryPath> package_entry_path(std::string_view decoded);

// What macOS's archiver adds beside the files: the "__MACOSX/" tree and
// AppleDouble "._name" files. path is an accepted entry path.
bool is_macos_metadata(std::string_view path);

// Decodes a delta's delete list: UTF-8 (a byte-order mark dropped) when it is
// valid UTF-8, else Shift_JIS read as CP932, as entry names are decoded.
std::string decode_delete_list(std::string_view bytes);

// Delta entry names are decoded as decode_package_name decodes them. Refuses control characters (NUL included), drive
// or share prefixes, a leading root and ".." that climbs above the top: "Zip entry contains invalid path".
Result<EntryPath> delta_entry_path(std::string_view decoded);

// Removal lines and file paths of a delta: "Control character is not allowed
// in delta package", "Absolute path is not allowed in delta package" or
// "Parent directory traversal is not allowed in delta package". The result may be empty when the path names the top
// itself.
Result<std::string> delta_relative_path(std::string_view path);

} // namespace molvarin::modpack
