// The backup record, its folder names and the rule of which backups stay.
#include <gtest/gtest.h>

#include "snapshots/snapshot_record.hpp"

namespace molvarin::snapshots {
namespace {

// Checks the rules that need no disk: how a record is written and read, how ids are formed and
// names accepted, and which backups are pruned. The tests pass plain values in and compare the
// results, so no folder or fixture is needed.
TEST(SnapshotRecord, RoundTripsAndRefusesDamagedRecords) {
  SnapshotRecord r{1767225600123, Reason::Update, "2.4.1", 5000, 120, 7};
  auto back = parse_record(record_text(r));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->taken_at_ms, r.taken_at_ms);
  EXPECT_EQ(back->reason, Reason::Update);
  EXPECT_EQ(back->pack_version, "2.4.1");
  EXPECT_EQ(back->size_bytes, 5000u);
  EXPECT_EQ(back->added_bytes, 120u);
  EXPECT_EQ(back->file_count, 7u);
  // The version is optional: a record without one is still valid and reads back as empty.
  r.pack_version.reset();
  EXPECT_FALSE(parse_record(record_text(r))->pack_version);
  // Apart from the empty text and the list, each case has one fault: an unknown reason, a negative
  // size or a missing size_bytes.
  for (const char *bad :
       {"", "[]", R"({"taken_at_ms":1,"reason":"later","size_bytes":1,"added_bytes":1,"file_count":1})",
        R"({"taken_at_ms":1,"reason":"exit","size_bytes":-1,"added_bytes":1,"file_count":1})",
        R"({"taken_at_ms":1,"reason":"exit","added_bytes":1,"file_count":1})"})
    EXPECT_FALSE(parse_record(bad).ok()) << bad;
}

TEST(SnapshotRecord, IdsSortByTimeAndHoldNoColon) {
  using namespace std::chrono;
  system_clock::time_point t{milliseconds(1767225600123)}; // 2026-01-01T00:00:00.123Z
  // Windows allows no colon in a file name, so the time is written with hyphens.
  EXPECT_EQ(snapshot_id(t), "2026-01-01T00-00-00.123Z");
  EXPECT_LT(snapshot_id(t), snapshot_id(t + milliseconds(1)));
  // Text order equals time order only with fixed widths: "09" sorts before "10", but a bare "9"
  // would sort after it.
  EXPECT_LT(snapshot_id(t + seconds(9)), snapshot_id(t + seconds(10)));
}

TEST(SnapshotRecord, NamesACommandMayGive) {
  // An id follows a stricter rule than a plain name: .partial-x is a harmless path part, but a
  // leading dot marks unfinished work, not a backup.
  struct Case {
    const char *name;
    bool plain, id;
  } cases[] = {{"World", true, true}, {"ワールド 1", true, true}, {".partial-x", true, false}, {"", false, false},
               {".", false, false},   {"..", false, false},       {"a/b", false, false},       {"a\\b", false, false},
               {"C:", false, false},  {"../World", false, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
    EXPECT_EQ(is_snapshot_id(c.name), c.id) << c.name;
  }
}

TEST(SnapshotRecord, PruningKeepsTheNewestAndThoseBeforeTheLastUpdates) {
  // Oldest first: u = update, m = manual, e = exit.
  auto make = [](const std::string &kinds) {
    std::vector<StoredSnapshot> all;
    for (size_t i = 0; i < kinds.size(); ++i) {
      Reason r = kinds[i] == 'u' ? Reason::Update : kinds[i] == 'e' ? Reason::Exit : Reason::Manual;
      // Pads to two digits, as in s03, so a kinds string may hold at most 100 letters.
      all.push_back({"s" + std::string(2 - std::to_string(i).size(), '0') + std::to_string(i),
                     {static_cast<int64_t>(1000 * i), r, std::nullopt, 0, 0, 0}});
    }
    return all;
  };
  // In "ummumm" with 2/1, s04 and s05 stay as the last two and s03 as the last update. In "eueueu"
  // with 1/1, s05 fills both places, so everything else goes.
  struct Case {
    std::string kinds;
    size_t keep_last, keep_updates;
    std::vector<std::string> pruned;
  } cases[] = {
      {"mmm", 10, 3, {}},
      {"mmmm", 2, 0, {"s00", "s01"}},
      {"ummumm", 2, 1, {"s00", "s01", "s02"}},
      {"ummumm", 2, 2, {"s01", "s02"}},
      {"uuuummmmmm", 3, 3, {"s00", "s04", "s05", "s06"}},
      {"eueueu", 10, 0, {}},
      {"eueueu", 1, 1, {"s00", "s01", "s02", "s03", "s04"}},
  };
  for (const auto &c : cases) {
    auto all = make(c.kinds);
    // The input is newest first here, yet the pruned ids are expected oldest first.
    std::reverse(all.begin(), all.end()); // any order in
    EXPECT_EQ(ids_to_prune(all, c.keep_last, c.keep_updates), c.pruned)
        << c.kinds << " " << c.keep_last << "/" << c.keep_updates;
  }
}

} // namespace
} // namespace molvarin::snapshots
