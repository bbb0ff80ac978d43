// Large downloads that survive a dropped connection and a closed launcher.
// The bytes go to a partial file; beside it "<file>.resume" records the
// address, the caller's identity key, the server's validator (ETag, else
// Last-Modified), the expected length and the bytes written. The record is
// replaced atomically and only after the bytes it counts are on disk, so a
// killed process resumes from a prefix it can trust.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"
#include "support/result.hpp"

namespace molvarin::http {

struct ResumeRecord {
  std::string url{};
  std::string identity{}; // what the caller expects the file to be (e.g. version, digest)
  std::string validator{};
  uint64_t length = 0;
  uint64_t written = 0;
};

// What a reply's validator may be to be kept: text that can go back as an
// If-Range header unchanged (no control characters but tab, no blank at
// either end, at most kMaxValidatorBytes).
inline constexpr std::size_t kMaxValidatorBytes = 1024;
bool sendable_validator(std::string_view v);
// The reply's ETag when it is sendable, else its Last-Modified when that is,
// else empty (the download then cannot be resumed).
std::string validator_of(const Response &head);

std::string resume_record_text(const ResumeRecord &r);
Result<ResumeRecord> parse_resume_record(std::string_view text);
std::filesystem::path resume_record_path(const std::filesystem::path &partial);

// Whether a ranged reply continues the bytes already on disk: a 206 whose
// Content-Range starts at `offset` and whose total is `length`.
bool continues_at(const Response &head, uint64_t offset, uint64_t length);

// What downloads of the launcher (packages, runtimes, installers, its own
// update) expect of a server: at least 1 KiB/s over 30 s, and giving up once
// about 100 s went by without progress. Tests make it short.
struct DownloadPolicy {
  MinRate min_rate{};
  std::chrono::milliseconds no_progress_budget{100000};
};
DownloadPolicy download_policy();
void set_download_policy(const DownloadPolicy &p);

struct ResumeOptions {
  std::string identity{};
  // Further tries after a failure that received data, or one that was too
  // slow; they end earlier when the time without progress would pass
  // no_progress_budget (a too-slow try counts its whole window).
  int retries = 3;
  std::chrono::milliseconds backoff{500};                       // doubled after each retry
  std::optional<MinRate> min_rate = download_policy().min_rate; // unless the request sets one
  std::chrono::milliseconds no_progress_budget = download_policy().no_progress_budget;
  // Each record update syncs the file, so updates are spaced by bytes and by time.
  uint64_t record_every = 1u << 20;                // at least these many bytes between updates
  std::chrono::milliseconds record_interval{1000}; // and at least this long
  // Told the offset each time the transfer continues from bytes on disk.
  std::function<void(uint64_t from)> on_resume{};
};

struct ResumeResult {
  Response response{};  // the final reply (its body is in the file)
  uint64_t reused = 0;  // bytes taken from an earlier command's partial file
  bool resumed = false; // some bytes came from a ranged request
};

// Downloads req.url (GET) into dest, continuing a partial file of the same
// address and identity. Progress counts bytes already on disk as done. A
// reply outside 2xx is written whole as before and leaves no record. When
// req.on_head refuses the head of a reply about to be written, the call ends
// with that reply and dest is left empty, with no record. On success the
// record is removed; on failure the partial file and its record stay for a
// later call (a file without a record, which nothing could continue, goes).
Result<ResumeResult> download_resumable(const Request &req, const std::filesystem::path &dest,
                                        const Progress &progress = {}, const ResumeOptions &options = {});

// Removes dest and its record.
void discard_partial(const std::filesystem::path &dest);
// Whether dest has a record (a later call can continue it).
bool has_partial(const std::filesystem::path &dest);

// Partial files are not kept for ever: a week after their last write they go.
inline constexpr std::chrono::hours kPartialLifetime{24 * 7};

struct PartialFile {
  std::filesystem::path file{};
  ResumeRecord record{};
  std::optional<std::chrono::system_clock::time_point> updated{}; // the record's modification time
};
// The partial files with a readable record in dir.
std::vector<PartialFile> list_partials(const std::filesystem::path &dir);
// Older than kPartialLifetime (or of unknown age).
bool expired_partial(const PartialFile &p, std::chrono::system_clock::time_point now);
// Removes dest and its record when the record is expired.
void discard_expired_partial(const std::filesystem::path &dest, std::chrono::system_clock::time_point now);

} // namespace molvarin::http
