#include "store/log.hpp"

#include <algorithm>

#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"
#include "support/strings/line_splitter.hpp"

namespace molvarin::store {

namespace {

// First free name of the form prefix + T + ext, then prefix + T + "-n" + ext.
stdfs::path free_archive_name(const std::string &prefix, const std::string &stamp) {
  stdfs::path dir = archive_dir();
  stdfs::path candidate = dir / (prefix + stamp + ".log");
  // Two starts within one second share a stamp: if launcher-20250102-030405.log exists, the next
  // name tried is launcher-20250102-030405-1.log.
  for (int n = 1; fs::exists(candidate); n++)
    candidate = dir / (prefix + stamp + "-" + std::to_string(n) + ".log");
  return candidate;
}

Status prune_archive(clock::SystemTime now) {
  // 1209600 seconds are 14 days of 86400 seconds.
  auto cutoff = now - std::chrono::seconds(1209600);
  std::error_code ec;
  stdfs::directory_iterator it(archive_dir(), ec);
  if (ec) return err("Failed to read archive dir: " + fs::os_error_text(ec));
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return err("Failed to read archive entry: " + fs::os_error_text(ec));
    std::error_code type_ec;
    // Subfolders are left alone, and so is an entry whose type cannot be read, since the call then
    // gives false.
    if (!it->is_regular_file(type_ec)) continue;
    auto mtime = fs::modified_time(it->path());
    // A file of unknown age is kept.
    if (!mtime) continue;
    if (*mtime < cutoff) {
      std::error_code rm;
      stdfs::remove(it->path(), rm); // a failed delete is left for the next start
    }
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop, so the error
  // has to be picked up here.
  if (ec) return err("Failed to read archive entry: " + fs::os_error_text(ec));
  return {};
}

template <class J> void redact_impl(J &v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string key = it.key();
      // Works on a copy, so the stored key keeps its case: "accessToken" is compared as
      // "accesstoken" and matches "token".
      std::transform(key.begin(), key.end(), key.begin(),
                     [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
      if (key.find("token") != std::string::npos || key.find("authorization") != std::string::npos ||
          key.find("secret") != std::string::npos) {
        // Replaces the whole value, even an object or array, so nothing below a matching key needs
        // a visit.
        it.value() = "[redacted]";
      } else {
        redact_impl(it.value());
      }
    }
  } else if (v.is_array()) {
    // Elements have no key of their own, so only objects nested in them can change.
    for (auto &e : v)
      redact_impl(e);
  }
}

} // namespace

Status init_launcher_log(clock::SystemTime now) {
  stdfs::path base = log_base();
  stdfs::path logs = base / "logs";
  if (auto s = fs::create_dirs(logs); !s.ok()) return err("Failed to create logs dir: " + s.error());
  // The archive folder must exist before the moves below and before prune_archive lists it.
  if (auto s = fs::create_dirs(archive_dir()); !s.ok()) return err("Failed to create archive dir: " + s.error());

  std::string stamp = clock::format_local(now, "%Y%m%d-%H%M%S");
  stdfs::path legacy = base / "launcher.log";
  stdfs::path active = active_log_path();
  bool migrated = false;
  if (fs::exists(legacy) && legacy.lexically_normal() != active.lexically_normal()) {
    TRY_STATUS(move_file(legacy, free_archive_name("launcher-legacy-", stamp)));
    migrated = true;
  }
  if (fs::exists(active)) TRY_STATUS(move_file(active, free_archive_name("launcher-", stamp)));
  // Runs after the moves. A rename keeps the modification time, so a log last written more than 14
  // days ago can be archived and deleted in the same start.
  TRY_STATUS(prune_archive(now));

  if (auto s = fs::create_empty(active); !s.ok()) return err("Failed to create active launcher.log: " + s.error());
  std::string header = "[SYSTEM] New launcher session started at " + clock::rfc3339_local(now) + "\n";
  if (auto s = fs::append_file(active, header); !s.ok()) return err("Failed to write session header: " + s.error());
  // The note waits until now because the new log did not exist when the legacy file was moved.
  if (migrated) {
    if (auto s = fs::append_file(active, "[SYSTEM] Legacy log migrated from old path to logs/archive\n"); !s.ok())
      return err("Failed to write migration note: " + s.error());
  }
  return {};
}

Status init_launcher_log() { return init_launcher_log(std::chrono::system_clock::now()); }

void append_log_line(const stdfs::path &log, std::string_view line) {
  std::error_code ec;
  stdfs::create_directories(log.parent_path(), ec);
  // One line can come from anywhere (a page, the sidecar, the game): it keeps
  // its start and says it was cut.
  std::string whole = bounded_line(line, kMaxLineBytes);
  whole.push_back('\n');
  (void)fs::append_file(log, whole);
}

void append_launcher_log(std::string_view message) {
  std::string line = "[RUST] ";
  line.append(message);
  append_log_line(active_log_path(), line);
}

void redact(json &value) { redact_impl(value); }
void redact(ordered_json &value) { redact_impl(value); }

std::filesystem::path launcher_log_folder() { return active_log_path().parent_path(); }

Result<std::optional<std::string>> read_launcher_log() {
  stdfs::path p = active_log_path();
  if (!fs::exists(p)) return std::optional<std::string>{};
  auto text = fs::read_file(p);
  if (!text.ok()) return text.take_error();
  if (!fs::is_valid_utf8(*text)) return err("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::string>> read_launcher_log_tail(uint64_t limit_bytes) {
  stdfs::path p = active_log_path();
  if (!fs::exists(p)) return std::optional<std::string>{};
  auto tail = fs::read_tail(p, limit_bytes);
  if (!tail.ok()) return tail.take_error();
  const std::string &bytes = *tail;
  size_t cut = 0;
  while (cut < bytes.size() && cut < 3 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
    cut++;
  if (cut > 0) return std::optional<std::string>("\xEF\xBF\xBD" + fs::utf8_lossy(std::string_view(bytes).substr(cut)));
  return std::optional<std::string>(fs::utf8_lossy(bytes));
}

} // namespace molvarin::store
