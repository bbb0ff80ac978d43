/*
 * Decides whether a game's end was a crash and gathers the evidence for it. GameRuns remembers the
 * last launch and a stop request under its mutex; exited takes a copy of that state and, for an
 * abnormal end, passes it to crash_payload. The payload combines the end of the latest log with
 * the newest crash report written since the launch. Files that are missing or unreadable leave
 * empty or null members instead of failing the whole payload.
 */
#include "game/game_exit.hpp"

#include <system_error>

#include "support/files/fs.hpp"
#include "support/strings/log_text.hpp"

namespace molvarin::game {

namespace {

constexpr size_t kLogLines = 40;
constexpr uint64_t kLogTailBytes = 64 * 1024;
constexpr uint64_t kCrashReportBytes = 32 * 1024;
// File times may be a little behind the clock we read at launch.
constexpr auto kClockSlack = std::chrono::seconds(2);

json path_or_null(const std::optional<stdfs::path> &p) { return p ? json(fs::path_text(*p)) : json(nullptr); }

std::string log_tail(const stdfs::path &log) {
  // The byte limit applies before the line limit, so with very long lines fewer than 40 come back
  // and the first may be cut.
  auto tail = fs::read_tail(log, kLogTailBytes);
  if (!tail.ok()) return "";
  return last_lines(log_text_to_utf8(*tail), kLogLines);
}

json crash_report(const stdfs::path &dir, std::chrono::system_clock::time_point since) {
  // With the slack, a report stamped 1 second before the launch still counts and one stamped 3
  // seconds before does not.
  auto newest = newest_file_since(dir, since - kClockSlack);
  if (!newest) return nullptr;
  // Stays empty when the report cannot be read; its name and path are still returned.
  std::string text;
  if (auto bytes = fs::read_file(*newest); bytes.ok()) {
    // The head holds the description and the stack trace.
    if (bytes->size() > kCrashReportBytes) bytes->resize(kCrashReportBytes);
    text = log_text_to_utf8(*bytes);
  }
  return ordered_json{{"name", fs::path_text(newest->filename())}, {"path", fs::path_text(*newest)}, {"text", text}};
}

} // namespace

bool is_abnormal_exit(std::optional<int> code, std::optional<int> signal, bool stop_requested) {
  if (stop_requested) return false;
  if (signal) return true;
  // With neither a code nor a signal the end counts as normal.
  return code && *code != 0;
}

std::string last_lines(std::string_view text, size_t count) {
  if (count == 0) return "";
  size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') end--;
  size_t start = end;
  size_t lines = 0;
  // Walks back until the count-th line feed. For "a\nb\nc\n" and count 2, end is 5, the feed at
  // index 3 is the first and the one at index 1 the second, so start stays 2 and the result is
  // "b\nc".
  while (start > 0) {
    if (text[start - 1] == '\n' && ++lines == count) break;
    start--;
  }
  return std::string(text.substr(start, end - start));
}

std::optional<stdfs::path> newest_file_since(const stdfs::path &dir, std::chrono::system_clock::time_point since) {
  std::error_code ec;
  std::optional<stdfs::path> best;
  std::chrono::system_clock::time_point best_time{};
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto t = fs::modified_time(it->path());
    if (!t || *t < since) continue;
    // On equal times the greater path wins, so the choice does not depend on the order the folder
    // is listed in.
    if (!best || *t > best_time || (*t == best_time && it->path() > *best)) {
      best = it->path();
      best_time = *t;
    }
  }
  return best;
}

ordered_json crash_payload(const std::optional<stdfs::path> &instance, std::optional<int> code,
                           std::optional<int> signal, std::chrono::system_clock::time_point since) {
  std::optional<stdfs::path> log, reports;
  if (instance) {
    log = *instance / "logs" / "latest.log";
    reports = *instance / "crash-reports";
  }
  return ordered_json{{"code", code ? json(*code) : json(nullptr)},
                      {"signal", signal ? json(*signal) : json(nullptr)},
                      {"instanceDir", path_or_null(instance)},
                      {"logPath", path_or_null(log)},
                      {"logTail", log ? log_tail(*log) : ""},
                      {"crashReportsDir", path_or_null(reports)},
                      {"crashReport", reports ? crash_report(*reports, since) : json(nullptr)}};
}

void GameRuns::launched(const stdfs::path &instance) {
  std::lock_guard<std::mutex> lock(mu_);
  instance_ = instance;
  launched_at_ = std::chrono::system_clock::now();
  stop_requested_ = false;
}

void GameRuns::stop_requested() {
  std::lock_guard<std::mutex> lock(mu_);
  stop_requested_ = true;
}

std::optional<ordered_json> GameRuns::exited(std::optional<int> code, std::optional<int> signal) {
  std::optional<stdfs::path> instance;
  std::chrono::system_clock::time_point since;
  bool stopped;
  {
    // The lock covers only the copying; log and report are read after it is released, so a new
    // launch or stop request does not wait for the disk.
    std::lock_guard<std::mutex> lock(mu_);
    instance = instance_;
    since = launched_at_;
    stopped = stop_requested_;
    // A stop request excuses one exit only. instance_ is kept, because the exit hook asks
    // instance() for it after this call.
    stop_requested_ = false;
  }
  if (!is_abnormal_exit(code, signal, stopped)) return std::nullopt;
  return crash_payload(instance, code, signal, since);
}

std::optional<stdfs::path> GameRuns::instance() {
  std::lock_guard<std::mutex> lock(mu_);
  return instance_;
}

} // namespace molvarin::game
