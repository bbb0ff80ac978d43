/*
 * Turns backup records into text and back, names backup folders and chooses which backups go.
 * record_text and parse_record are a pair over the same snake_case keys, while record_json gives
 * those fields and the id in camelCase. Reasons pass through one name table in both directions.
 * ids_to_prune relies on sort_by_time, which puts the newest backup last.
 */
#include "snapshot_record.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "support/time/clock.hpp"

namespace molvarin::snapshots {

namespace {
// Indexed by the value of Reason, so the order must match the enum: Update is 0, Restore is 3. The
// words are stored in records; changing one makes parse_record refuse records that hold the old
// word.
constexpr std::string_view kReasons[] = {"update", "exit", "manual", "restore"};
} // namespace

std::string_view reason_name(Reason r) { return kReasons[static_cast<int>(r)]; }

std::optional<Reason> reason_from_name(std::string_view name) {
  for (int i = 0; i < 4; ++i)
    if (kReasons[i] == name) return static_cast<Reason>(i);
  return std::nullopt;
}

std::string record_text(const SnapshotRecord &r) {
  ordered_json j;
  j["taken_at_ms"] = r.taken_at_ms;
  j["reason"] = std::string(reason_name(r.reason));
  j["pack_version"] = r.pack_version ? ordered_json(*r.pack_version) : ordered_json(nullptr);
  j["size_bytes"] = r.size_bytes;
  j["added_bytes"] = r.added_bytes;
  j["file_count"] = r.file_count;
  return to_compact(j);
}

Result<SnapshotRecord> parse_record(std::string_view text) {
  TRY_ASSIGN(json j, parse_json(text));
  TRY_ASSIGN(auto f, FieldReader::of(j, "snapshot record"));
  SnapshotRecord r;
  TRY_ASSIGN(r.taken_at_ms, f.req_i64("taken_at_ms"));
  TRY_ASSIGN(std::string reason_text, f.req_string("reason"));
  auto parsed = reason_from_name(reason_text);
  if (!parsed) return err("unknown snapshot reason " + reason_text);
  r.reason = *parsed;
  TRY_ASSIGN(r.pack_version, f.opt_string("pack_version"));
  // The key names the member a damaged record got wrong.
  auto size = [&](const char *key) -> Result<uint64_t> {
    auto n = f.req_u64(key);
    if (!n.ok()) return err(std::string(key) + ": " + n.error());
    return *n;
  };
  TRY_ASSIGN(r.size_bytes, size("size_bytes"));
  TRY_ASSIGN(r.added_bytes, size("added_bytes"));
  TRY_ASSIGN(r.file_count, size("file_count"));
  return r;
}

std::string snapshot_id(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::tm tm = clock::utc_time(t);
  char buf[64];
  // Fixed widths with leading zeros make text order equal time order. The last term keeps
  // milliseconds within 0 to 999 for times before 1970 too: -1 gives -1 + 1000 = 999.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d-%02d-%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
  return buf;
}

// Keeps a joined path inside its parent folder: no separators, no dot names, and no colon, which
// Windows reads as a drive or stream.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  return true;
}

// The plain name test goes first because it rejects the empty string, on which front() is
// undefined.
bool is_snapshot_id(std::string_view name) { return is_plain_name(name) && name.front() != '.'; }

void sort_by_time(std::vector<StoredSnapshot> &all) {
  std::sort(all.begin(), all.end(), [](const StoredSnapshot &a, const StoredSnapshot &b) {
    if (a.record.taken_at_ms != b.record.taken_at_ms) return a.record.taken_at_ms < b.record.taken_at_ms;
    return a.id < b.id;
  });
}

// Oldest to newest u1, u2, m3, m4, m5 (u for update) with keep_last 2 and keep_updates 1: the
// first loop keeps m5 and m4, the second keeps u2, and u1 and m3 are returned. An update among the
// newest also counts towards keep_updates.
std::vector<std::string> ids_to_prune(const std::vector<StoredSnapshot> &all, size_t keep_last, size_t keep_updates) {
  std::vector<StoredSnapshot> sorted = all;
  sort_by_time(sorted);
  std::set<std::string> keep;
  for (size_t i = 0; i < sorted.size() && i < keep_last; ++i)
    keep.insert(sorted[sorted.size() - 1 - i].id);
  size_t updates = 0;
  for (auto it = sorted.rbegin(); it != sorted.rend() && updates < keep_updates; ++it)
    if (it->record.reason == Reason::Update) {
      keep.insert(it->id);
      ++updates;
    }
  std::vector<std::string> out;
  for (const auto &s : sorted)
    if (!keep.count(s.id)) out.push_back(s.id);
  return out;
}

ordered_json record_json(const StoredSnapshot &s) {
  ordered_json j;
  j["id"] = s.id;
  j["takenAtMs"] = s.record.taken_at_ms;
  j["reason"] = std::string(reason_name(s.record.reason));
  j["packVersion"] = s.record.pack_version ? ordered_json(*s.record.pack_version) : ordered_json(nullptr);
  j["sizeBytes"] = s.record.size_bytes;
  j["addedBytes"] = s.record.added_bytes;
  j["fileCount"] = s.record.file_count;
  return j;
}

} // namespace molvarin::snapshots
