// What the last install put into an instance: per package file its path, the
// size and CRC-32 the archive's directory gives, and the size and
// modification time it had on disk right after the install. A later update or
// repair tells an untouched file (same stamp) from one the player or the game
// changed without reading it. Kept in ".launcher/install_record" of the
// instance, one line per file; a missing or unreadable record only means that
// nothing is known and the files must be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/archive/zip.hpp"
#include "support/result.hpp"

namespace molvarin::modpack {

namespace stdfs = std::filesystem;

struct RecordedFile {
  uint64_t size = 0; // from the archive
  uint32_t crc32 = 0;
  uint64_t disk_size = 0; // on disk after the install
  int64_t mtime_ns = 0;
};

struct InstallRecord {
  // "/"-separated path below the instance -> what was put there.
  std::unordered_map<std::string, RecordedFile> files;
};

stdfs::path install_record_path(const stdfs::path &instance);

// The record's text: a header line, then "crc size disk_size mtime_ns path"
// per file, sorted by path (paths carry no control characters).
std::string install_record_text(const InstallRecord &r);
Result<InstallRecord> parse_install_record(std::string_view text);

Result<InstallRecord> read_install_record(const stdfs::path &instance);
// Replaces the record atomically.
Status write_install_record(const stdfs::path &instance, const InstallRecord &r);

// The player's own items: never in the record, never repaired.
bool is_player_item(std::string_view path);

// Where each entry of a full package lands in the instance ("" for folders,
// for entries a later one of the same name replaces, and for entries a
// single wrapping folder's content replaces), following the flatten rule:
// a package whose top holds no "mods" and exactly one folder besides the
// flatten exclusions has that folder lifted. Fails like the name rule.
Result<std::vector<std::string>> landing_paths(const std::vector<zip::Entry> &entries);

// The record of a full package just installed into instance: every file
// entry that is not a player item, stamped as it is on disk now (entries
// whose file is missing are left out).
InstallRecord record_for_package(const std::vector<zip::Entry> &entries, const std::vector<std::string> &landing,
                                 const stdfs::path &instance);

// The same for the package at zip_path; best effort, a package that cannot be
// read gives an empty record.
InstallRecord record_for_package_file(const stdfs::path &zip_path, const stdfs::path &instance);

// After a delta: files that vanished leave the record, the delta's files
// ("files/..." of its archive) enter it as they are on disk now.
InstallRecord record_after_delta(InstallRecord before, const stdfs::path &delta_zip, const stdfs::path &instance);

// The CRC-32 of the file at p when the record knows it untouched (same size
// and modification time as after the install), else nullopt.
std::optional<uint32_t> recorded_crc(const InstallRecord &r, const std::string &path, const stdfs::path &p);

// The entry asks for executable bits (a Unix mode with any x bit).
bool wants_exec_bits(const zip::Entry &e);
// Whether instance/landing is a plain file holding exactly the entry's content
// with no executable bits the entry does not ask for; read only when the
// record does not know it untouched.
bool file_holds_entry(const InstallRecord &record, const stdfs::path &instance, const std::string &landing,
                      const zip::Entry &e);

// Reads the file to compute its CRC-32.
Result<uint32_t> file_crc32(const stdfs::path &p);

} // namespace molvarin::modpack

namespace molvarin::modpack {
// After a full install from zip_path: writes the instance's record; a failure
// is only logged (the next update then reads the files).
void keep_install_record(const stdfs::path &zip_path, const stdfs::path &instance);
// After a delta from delta_zip was applied: updates the record (best effort, as above).
void keep_delta_record(const stdfs::path &delta_zip, const stdfs::path &instance);
} // namespace molvarin::modpack
