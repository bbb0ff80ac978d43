// One world backup as stored: its folder name (the time it was taken, so the
// names sort by time), its record "snapshot.json", and the rules that choose
// which backups stay.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::snapshots {

// Why a backup was taken. Restore marks the copy of a world taken just before
// another backup replaced it.
enum class Reason { Update, Exit, Manual, Restore };
std::string_view reason_name(Reason r);
std::optional<Reason> reason_from_name(std::string_view name);

struct SnapshotRecord {
  int64_t taken_at_ms = 0;
  Reason reason = Reason::Manual;
  std::optional<std::string> pack_version;
  uint64_t size_bytes = 0;  // every file of the world
  uint64_t added_bytes = 0; // what was copied (not linked to the backup before)
  uint64_t file_count = 0;
};

inline constexpr const char *kRecordFile = "snapshot.json";
inline constexpr const char *kWorldFolder = "world";

std::string record_text(const SnapshotRecord &r);
Result<SnapshotRecord> parse_record(std::string_view text);

// "2027-01-04T20-35-12.123Z": UTC, no characters a file name may not hold.
std::string snapshot_id(std::chrono::system_clock::time_point t);
// A folder name that may be a backup: not hidden, no separators.
bool is_snapshot_id(std::string_view name);
// A world's folder name as a command may name it: one plain component.
bool is_plain_name(std::string_view name);

struct StoredSnapshot {
  std::string id;
  SnapshotRecord record;
};

// The ids to delete so that the newest keep_last stay, and every backup taken
// before one of the newest keep_updates updates. `all` in any order.
std::vector<std::string> ids_to_prune(const std::vector<StoredSnapshot> &all, size_t keep_last, size_t keep_updates);

// Oldest first (time, then id).
void sort_by_time(std::vector<StoredSnapshot> &all);

ordered_json record_json(const StoredSnapshot &s);

} // namespace molvarin::snapshots
