/*
 * Fetches a URL into a partial file over as many attempts as the options allow. download_resumable
 * wraps download_to_partial, whose loop asks for the rest of the file; the reply's head decides
 * between appending, starting over and stopping, and the progress callback saves a record now and
 * then. After a failed attempt the loop retries from the last recorded byte or gives up, and the
 * wrapper then trims the file to its record. The remaining functions read, check, list and expire
 * those records. The download policy is process-wide state behind a mutex.
 */
#include "http_resume.hpp"

#include <mutex>
#include <thread>

#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/files/paths.hpp"
#include "support/files/unique_fd.hpp"
#include "support/json/json.hpp"
#include "support/strings/text.hpp"

namespace molvarin::http {
namespace {

namespace stdfs = std::filesystem;

// Guards policy. Readers get a copy, so a change reaches ResumeOptions built afterwards but not
// those that already exist.
std::mutex policy_mu;
DownloadPolicy policy;

// A wait that a cancel ends at once.
void wait_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool> *cancelled) {
  auto until = std::chrono::steady_clock::now() + wait;
  // Sleeping in slices of at most 20 ms bounds how late a cancel is noticed. Without a flag the
  // full wait passes.
  while (std::chrono::steady_clock::now() < until) {
    if (cancelled && cancelled->load()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - std::chrono::steady_clock::now(),
                                                                              std::chrono::milliseconds(20)));
  }
}

constexpr std::string_view kRecordSuffix = ".resume";

// A record is a few hundred bytes; anything much larger is not one of ours.
constexpr uint64_t kMaxRecordBytes = 64 * 1024;

Result<std::string> read_record(const stdfs::path &record) {
  std::error_code ec;
  // The size is checked before reading, so an oversized file is not loaded into memory.
  uint64_t size = stdfs::file_size(record, ec);
  if (ec) return err(ec.message());
  if (size > kMaxRecordBytes)
    return err("the download record is larger than " + std::to_string(kMaxRecordBytes) + " bytes");
  return fs::read_file(record);
}

// Cuts the file to size and leaves the position there.
Status cut_to(std::FILE *f, uint64_t size) { return fs::cut_stream(f, size); }

// The bytes first, then the record that counts them.
Status save_record(std::FILE *f, const stdfs::path &record, const ResumeRecord &r) {
  // When the flush fails the record is left alone, and the previous one still counts only bytes
  // flushed earlier.
  TRY_STATUS(fs::flush_stream_to_disk(f));
  return fs::write_file_atomic(record, resume_record_text(r));
}

std::optional<ResumeRecord> usable_record(const stdfs::path &dest, const std::string &url,
                                          const std::string &identity) {
  // Every mismatch means starting over, not an error. With length 1000 and written 400, a file of
  // 450 bytes is accepted, as the caller cuts the tail; one of 399 is not. A record with written
  // equal to length is refused too, since no byte would be left to ask for.
  auto text = read_record(resume_record_path(dest));
  if (!text.ok()) return std::nullopt;
  auto rec = parse_resume_record(*text);
  // A validator that cannot go back as If-Range makes the record useless.
  if (!rec.ok() || rec->url != url || rec->identity != identity || !sendable_validator(rec->validator) ||
      rec->length == 0 || rec->written == 0 || rec->written >= rec->length)
    return std::nullopt;
  std::error_code ec;
  uint64_t size = stdfs::file_size(dest, ec);
  if (ec || size < rec->written) return std::nullopt;
  return *rec;
}

} // namespace

DownloadPolicy download_policy() {
  std::lock_guard lock(policy_mu);
  return policy;
}
void set_download_policy(const DownloadPolicy &p) {
  std::lock_guard lock(policy_mu);
  policy = p;
}

bool sendable_validator(std::string_view v) {
  if (v.empty() || v.size() > kMaxValidatorBytes) return false;
  if (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t') return false;
  // Unsigned, so that bytes from 0x80 up do not turn negative and get refused as control
  // characters.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string validator_of(const Response &head) {
  for (const char *name : {"ETag", "Last-Modified"})
    if (auto v = head.header(name); v && sendable_validator(*v)) return *v;
  return {};
}

std::string resume_record_text(const ResumeRecord &r) {
  json j = {{"url", r.url},
            {"identity", r.identity},
            {"validator", r.validator},
            {"length", r.length},
            {"written", r.written}};
  return to_compact(j);
}

Result<ResumeRecord> parse_resume_record(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed.ok()) return err(parsed.error());
  // The lambda catches the early returns of TRY_ASSIGN, so every field error gets the same prefix
  // below.
  auto read = [&]() -> Result<ResumeRecord> {
    TRY_ASSIGN(FieldReader f, FieldReader::of(*parsed, "a download record"));
    ResumeRecord r;
    TRY_ASSIGN(r.url, f.req_string("url"));
    TRY_ASSIGN(r.identity, f.req_string("identity"));
    TRY_ASSIGN(r.validator, f.req_string("validator"));
    TRY_ASSIGN(r.length, f.req_u64("length"));
    TRY_ASSIGN(r.written, f.req_u64("written"));
    return r;
  };
  auto rec = read();
  if (!rec.ok()) return err("invalid download record: " + rec.error());
  return rec;
}

stdfs::path resume_record_path(const stdfs::path &partial) {
  stdfs::path p = partial;
  // Appends to the whole name instead of replacing the extension: "a.zip" gives "a.zip.resume".
  p += std::string(kRecordSuffix);
  return p;
}

bool continues_at(const Response &head, uint64_t offset, uint64_t length) {
  if (head.status != 206) return false;
  auto range = head.header("Content-Range");
  if (!range) return false;
  // "bytes FIRST-LAST/TOTAL"
  std::string_view v = text::trim_ascii(*range);
  if (v.substr(0, 6) != "bytes ") return false;
  v.remove_prefix(6);
  size_t dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  auto first = text::parse_decimal(v.substr(0, dash));
  auto last = text::parse_decimal(v.substr(dash + 1, slash - dash - 1));
  auto total = text::parse_decimal(v.substr(slash + 1));
  // The range must also run to the end of the file. For offset 400 and length 1000, "bytes
  // 400-999/1000" passes, while "bytes 400-799/1000" fails because 799 + 1 is not 1000.
  return first && last && total && *first == offset && *total == length && *last + 1 == length;
}

void discard_partial(const stdfs::path &dest) {
  std::error_code ec;
  // The record goes first: a stop between the two removals leaves a file without a record, which
  // is not resumed.
  stdfs::remove(resume_record_path(dest), ec);
  stdfs::remove(dest, ec);
}

bool has_partial(const stdfs::path &dest) {
  std::error_code ec;
  return stdfs::exists(resume_record_path(dest), ec);
}

bool expired_partial(const PartialFile &p, std::chrono::system_clock::time_point now) {
  return !p.updated || now - *p.updated > kPartialLifetime;
}

void discard_expired_partial(const stdfs::path &dest, std::chrono::system_clock::time_point now) {
  // A file without a record is left untouched here, whatever its age.
  if (!has_partial(dest)) return;
  PartialFile p;
  p.file = dest;
  p.updated = fs::modified_time(resume_record_path(dest));
  if (expired_partial(p, now)) discard_partial(dest);
}

std::vector<PartialFile> list_partials(const stdfs::path &dir) {
  std::vector<PartialFile> out;
  std::error_code ec;
  // Errors end the walk quietly: a folder that cannot be opened gives an empty list, and a failure
  // midway gives what was found so far.
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = fs::narrow_path(it->path().filename());
    // A file named just ".resume" is skipped, as no partial name would remain after removing the
    // suffix.
    if (name.size() <= kRecordSuffix.size() || !name.ends_with(kRecordSuffix)) continue;
    if (fs::entry_kind(it->path()) != fs::EntryKind::File) continue;
    auto text = read_record(it->path());
    if (!text.ok()) continue;
    auto rec = parse_resume_record(*text);
    if (!rec.ok()) continue;
    PartialFile p;
    p.file = it->path().parent_path() / name.substr(0, name.size() - kRecordSuffix.size());
    p.record = std::move(rec).value();
    p.updated = fs::modified_time(it->path());
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

// Only a regular file counts as a partial file or a record: anything else at
// their names (a folder, a link) is ours to clear away.
void clear_odd_entry(const stdfs::path &p) {
  auto kind = fs::entry_kind(p);
  if (kind == fs::EntryKind::Missing || kind == fs::EntryKind::File) return;
  std::error_code ec;
  // For a link this removes the link itself, not what it points to.
  stdfs::remove_all(p, ec);
}

Result<ResumeResult> download_to_partial(const Request &req, const stdfs::path &dest, const Progress &progress,
                                         const ResumeOptions &opt) {
  const stdfs::path record_path = resume_record_path(dest);
  clear_odd_entry(dest);
  clear_odd_entry(record_path);
  std::optional<ResumeRecord> kept = usable_record(dest, req.url, opt.identity);
  if (!kept) {
    std::error_code ec;
    stdfs::remove(record_path, ec);
  }
  TRY_ASSIGN(fs::UniqueFile file, fs::open_stream(dest, fs::OpenFor::Update, {true, 0644}));
  std::FILE *f = file.get();

  // From here on rec mirrors the record on disk or describes the reply being received, and offset
  // is where the next attempt starts.
  ResumeRecord rec = kept.value_or(ResumeRecord{req.url, opt.identity, {}, 0, 0});
  uint64_t offset = kept ? rec.written : 0;
  TRY_STATUS(cut_to(f, offset)); // bytes past the record were never counted
  ResumeResult out;
  bool first_attempt = true;
  int retries_left = opt.retries;
  auto wait = opt.backoff;
  const TransferControl *control = current_transfer_control();
  // The request's own cancel flag wins over the one of the current transfer control.
  const std::atomic<bool> *cancelled = req.cancelled ? req.cancelled : control ? control->cancelled : nullptr;
  std::optional<MinRate> min_rate = req.min_rate ? req.min_rate : opt.min_rate;
  // Time spent without progress over the tries so far.
  std::chrono::steady_clock::duration idle{};

  for (;;) {
    // Without a validator there is no If-Range to send, and the server could continue a different
    // file; then the file is emptied and fetched from zero.
    bool ranged = offset > 0 && !rec.validator.empty() && rec.length > 0;
    if (!ranged && offset > 0) {
      TRY_STATUS(cut_to(f, 0));
      offset = 0;
    }
    // Per attempt: where this reply's bytes start, how many arrived, what became of the head.
    uint64_t base = 0, got = 0, recorded = 0;
    auto recorded_at = std::chrono::steady_clock::now();
    bool recording = false, restart = false, server_error = false, refused = false;
    Status file_error;

    // A fresh copy per attempt, so Range headers of earlier tries do not pile up.
    Request r = req;
    r.method = "GET";
    r.min_rate = min_rate;
    auto attempt_start = std::chrono::steady_clock::now();
    auto last_byte = attempt_start;
    if (ranged) {
      r.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
      r.headers.emplace_back("If-Range", rec.validator);
    }
    // Runs before any body byte is written and settles what happens to the file. Returning false
    // ends the transfer; the flag or file_error set just before tells the code after download_into
    // why.
    r.on_head = [&](const Response &head) {
      if (ranged) {
        if (head.status == 206) {
          std::string v = validator_of(head);
          // A 206 without a validator is accepted on its range alone; one with a different
          // validator belongs to a changed file.
          if (continues_at(head, offset, rec.length) && (v.empty() || v == rec.validator)) {
            if (req.on_head && !req.on_head(head)) {
              refused = true;
              return false;
            }
            base = recorded = offset;
            recording = true;
            if (Status st = cut_to(f, offset); !st.ok()) {
              file_error = st;
              return false;
            }
            // Only the first attempt continues bytes of an earlier call; later offsets were
            // downloaded by this one.
            if (first_attempt) out.reused = offset;
            out.resumed = true;
            if (opt.on_resume) opt.on_resume(offset);
            if (progress) progress(offset, rec.length);
            return true;
          }
          restart = true; // a range we did not ask for
          return false;
        }
        if (head.status == 416) {
          restart = true;
          return false;
        }
        // This applies to ranged requests only. A 5xx to a request from zero is written and
        // returned like any other reply.
        if (head.status >= 500) {
          server_error = true; // keep the bytes on disk for the next try
          return false;
        }
      }
      // The whole body from zero: a first request, a server that ignores
      // ranges, or a file that changed since the partial one was written.
      if (req.on_head && !req.on_head(head)) {
        refused = true;
        return false;
      }
      base = 0;
      if (Status st = cut_to(f, 0); !st.ok()) {
        file_error = st;
        return false;
      }
      rec = ResumeRecord{req.url, opt.identity, {}, 0, 0};
      std::error_code ec;
      stdfs::remove(record_path, ec);
      // Error replies and those without a length or validator leave recording off, so their bytes
      // are not resumed.
      if (head.success()) {
        rec.validator = validator_of(head);
        rec.length = head.content_length.value_or(0);
        recording = !rec.validator.empty() && rec.length > 0;
      }
      return true;
    };
    Progress counted = [&](uint64_t received, std::optional<uint64_t> total) {
      got = received;
      last_byte = std::chrono::steady_clock::now();
      // curl's counts cover this reply alone. With base 400, 100 received of 600 is reported as
      // 500 of 1000.
      if (progress) progress(base + received, total ? std::optional<uint64_t>(base + *total) : std::nullopt);
      // Both spacings must have passed, because each save syncs the file.
      if (recording && base + received - recorded >= opt.record_every &&
          std::chrono::steady_clock::now() - recorded_at >= opt.record_interval) {
        // A record that cannot be written only costs the resume, not the download;
        // rec keeps what the record on disk says.
        ResumeRecord next = rec;
        next.written = base + received;
        if (save_record(f, record_path, next).ok()) {
          rec = next;
          recorded = rec.written;
        }
        // Reset after a failed save as well; otherwise every following chunk would try again.
        recorded_at = std::chrono::steady_clock::now();
      }
    };

    auto resp = download_into(r, f, counted);
    first_attempt = false;
    if (!file_error.ok()) return err(file_error.error());
    // This restart spends no retry and cannot repeat by itself, since the next attempt is
    // unranged.
    if (!resp.ok() && ranged && got == 0 && resp.error().starts_with("invalid header")) {
      // The continuation cannot even be asked for: the record goes, the file starts over.
      std::error_code ec;
      stdfs::remove(record_path, ec);
      rec = ResumeRecord{req.url, opt.identity, {}, 0, 0};
      offset = 0;
      continue;
    }
    // The file is closed as it stands and its record goes: nothing is left to resume.
    auto finish = [&](Response response) -> Result<ResumeResult> {
      // Ownership is given up before fclose so the file is not closed twice. The result is checked
      // because buffered bytes may only reach the disk here, and the record goes only once that
      // worked.
      std::FILE *raw = file.release();
      if (std::fclose(raw) != 0) return err(fs::os_error_text(errno));
      std::error_code ec;
      stdfs::remove(record_path, ec);
      out.response = std::move(response);
      return out;
    };
    if (resp.ok() && refused) {
      TRY_STATUS(cut_to(f, 0));
      return finish(std::move(resp).value());
    }
    // Clearing the validator makes the next attempt unranged. As restart is set only for ranged
    // ones, this cannot loop, and it costs no retry.
    if (resp.ok() && restart) {
      offset = 0;
      rec.validator.clear();
      continue;
    }
    bool failed = !resp.ok() || server_error;
    // With base 400, got 500 and length 1000, the file ends at 900 and the attempt counts as
    // failed despite curl's success.
    if (!failed && resp->success() && recording && base + got != rec.length) failed = true; // cut short
    if (!failed) return finish(std::move(resp).value());

    std::string why = resp.ok()
                          ? (server_error ? "server error " + status_line(resp->status) : "the reply was cut short")
                          : resp.error();
    if (recording && base + got > 0) {
      ResumeRecord next = rec;
      next.written = base + got;
      if (save_record(f, record_path, next).ok()) rec = next;
      // If the save failed, this falls back to the last good record: with 3 MiB recorded and 3.5
      // MiB received, the next try starts at 3 MiB.
      offset = rec.written;
    } else if (!server_error) {
      offset = 0;
    }
    // Slowness is recognised by the start of the error text, so rewording that message changes
    // what is retried.
    bool slow = !resp.ok() && min_rate && why.starts_with("Transfer too slow");
    bool received_data = got > 0 || server_error;
    // A failure that brought no data, such as a refused connection, ends the download at once
    // unless it was a slow one or a server error.
    if (why == "cancelled" || (!received_data && !slow) || retries_left <= 0) return err(why);
    idle += slow ? std::chrono::steady_clock::duration(min_rate->window) : std::chrono::steady_clock::now() - last_byte;
    // The next try may take a whole window to show it is no better.
    auto next_window = min_rate ? std::chrono::steady_clock::duration(min_rate->window) : decltype(idle){};
    // idle adds up over all tries and is not reset by progress. With a 30 s window, a 100 s budget
    // and 500 ms backoff, the first slow try gives 30 + 0.5 + 30 = 60.5 and the second 60.5 + 1 +
    // 30 = 91.5, so both are retried; the third gives 91.5 + 2 + 30 = 123.5 and ends the download
    // with a retry unused.
    if (idle + wait + next_window > opt.no_progress_budget) return err(why);
    --retries_left;
    // The notice names the coming attempt: with 3 retries, the first one is reported as 2 of 4.
    if (control && control->on_retry)
      control->on_retry(RetryNotice{opt.retries - retries_left + 1, opt.retries + 1, offset,
                                    rec.length ? std::optional<uint64_t>(rec.length) : std::nullopt, why});
    wait_unless_cancelled(wait, cancelled);
    if (cancelled && cancelled->load()) return err("cancelled");
    idle += wait;
    wait *= 2;
  }
}

} // namespace

Result<ResumeResult> download_resumable(const Request &req, const stdfs::path &dest, const Progress &progress,
                                        const ResumeOptions &opt) {
  // The stream is closed when this returns, so the cleanup below works on the path. Its own
  // failures are not reported; the caller gets the download's error.
  auto got = download_to_partial(req, dest, progress, opt);
  if (got.ok()) return got;
  // Bytes without a record cannot be continued by anyone; bytes past it (a
  // full disk stops a write half way) were never counted.
  auto text = fs::entry_kind(resume_record_path(dest)) == fs::EntryKind::File ? fs::read_file(resume_record_path(dest))
                                                                              : Result<std::string>(err("no record"));
  auto rec = text.ok() ? parse_resume_record(*text) : Result<ResumeRecord>(text.take_error());
  // The cut makes file and record agree again. If the record is unreadable or the cut fails, both
  // are removed.
  if (!rec.ok() || !fs::cut_file(dest, rec->written).ok()) discard_partial(dest);
  return got;
}

} // namespace molvarin::http
