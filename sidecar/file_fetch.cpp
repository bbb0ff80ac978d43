/*
 * Decides for each file whether the one on disk will do and downloads the others, several at a
 * time. Jobs that need work go into a queue; one loop starts them as slots free up, collects
 * finished transfers from the poll, and either renames the checked temporary file into place or
 * queues another try. The first error that is not retried ends the whole call, and the transfers
 * still running lose their temporary files.
 */
#include "file_fetch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "cancel.hpp"
#include "net/http.hpp"
#include "net/http_multi.hpp"
#include "support/crypto/hashing.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"
#include "support/system/system.hpp"

namespace molvarin::sidecar_program {

namespace {

using Clock = std::chrono::steady_clock;

// One file on its way: the temporary file and the running digest.
struct Transfer {
  const FileJob *job = nullptr;
  int attempt = 0;
  std::filesystem::path temp;
  // Null once closed, so that discard does not close it a second time.
  std::FILE *file = nullptr;
  hashing::Digest sha{hashing::Algorithm::Sha1};
  uint64_t received = 0;
  bool write_failed = false;
  int write_errno = 0; // why it failed: a full disk says so
};

struct Retry {
  const FileJob *job;
  int attempt;
  Clock::time_point at;
};

// A failure worth another try (the server may answer better next time).
bool retryable_status(long status) { return status == 408 || status == 429 || status >= 500; }

// Serves a single run. start turns a queue entry into a transfer in active_; finish gets it after
// it has left that map and may put the job back into queue_. The loop ends when both are empty.
class Fetcher {
public:
  Fetcher(VerifiedFiles &verified, const FetchOptions &o, size_t total, size_t done)
      : verified_(verified), o_(o), total_(total), done_(done) {}

  Status run(const std::vector<const FileJob *> &pending) {
    http::BulkOptions bulk;
    bulk.connect_timeout = std::chrono::seconds(30);
    bulk.buffer_size = 256 * 1024;
    parallel_.emplace(o_.parallel, bulk);
    for (const auto *job : pending)
      queue_.push_back({job, 0, Clock::now()});
    Status result = loop();
    parallel_.reset(); // ends the transfers still running before their files go
    for (auto &[key, t] : active_)
      discard(*t);
    active_.clear();
    return result;
  }

private:
  Status loop() {
    while (!queue_.empty() || !active_.empty()) {
      if (o_.cancelled && o_.cancelled->load()) return err("The launch was cancelled");
      auto now = Clock::now();
      // Entries whose backoff has not passed are stepped over, so a waiting retry does not hold up
      // the files behind it.
      for (auto it = queue_.begin(); it != queue_.end() && parallel_->room() > 0;) {
        if (it->at > now) {
          ++it;
          continue;
        }
        TRY_STATUS(start(*it));
        it = queue_.erase(it);
      }
      // With nothing active only retries are waiting, so the shorter wait of 20 ms lets them start
      // closer to their time.
      for (auto &done : parallel_->poll(std::chrono::milliseconds(active_.empty() ? 20 : 100))) {
        // Taking the node out hides the transfer from the cleanup in run, so finish has to close
        // the file and rename or remove it itself.
        auto node = active_.extract(done.key);
        if (!node.empty()) TRY_STATUS(finish(*node.mapped(), done));
      }
    }
    return {};
  }

  Status start(const Retry &r) {
    auto t = std::make_unique<Transfer>();
    t->job = r.job;
    t->attempt = r.attempt;
    TRY_STATUS(fs::create_dirs(r.job->dest.parent_path()));
    t->temp = r.job->dest;
    // The process id and the serial keep names apart between processes and tries. The temporary
    // file sits in the target's own folder, so the later rename does not have to move data.
    t->temp += ".part-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(serial_);
    t->file = std::fopen(fs::narrow_path(t->temp).c_str(), "wb");
    if (!t->file) return err("Could not write " + fs::path_text(r.job->dest) + ": " + fs::os_error_text(errno));
    std::setvbuf(t->file, nullptr, _IOFBF, 256 * 1024);
    http::Request req;
    req.url = r.job->url;
    req.max_body = r.job->size;     // more than the version file declares is refused as it arrives
    req.min_rate = http::MinRate{}; // a server that drips is given up on and tried again
    // The Transfer sits on the heap, so this pointer stays good when its unique_ptr moves into
    // active_.
    Transfer *tp = t.get();
    auto sink = [tp](std::string_view chunk) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), tp->file) != chunk.size()) {
        tp->write_failed = true;
        tp->write_errno = errno;
        return false;
      }
      tp->sha.update(chunk);
      tp->received += chunk.size();
      return true;
    };
    uint64_t key = serial_++;
    if (Status st = parallel_->start(key, std::move(req), sink); !st.ok()) {
      discard(*t);
      return err("Could not download the " + r.job->label + " (" + r.job->url + "): " + st.error());
    }
    active_.emplace(key, std::move(t));
    return {};
  }

  static void discard(Transfer &t) {
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    std::error_code ec;
    std::filesystem::remove(t.temp, ec);
  }

  Status finish(Transfer &t, const http::Parallel::Done &done) {
    const FileJob &job = *t.job;
    // Buffered bytes reach the disk at the close: a full disk may show only there.
    bool closed = std::fclose(t.file) == 0;
    if (!closed && !t.write_failed) t.write_errno = errno;
    bool closed_ok = closed && !t.write_failed;
    t.file = nullptr;
    std::string problem;
    bool retry = true;
    // Too many bytes, a refused scheme, a failed write and a status such as 404 are final. Other
    // transfer errors, the statuses 408, 429 and 5xx, a short body and a wrong digest are tried
    // again.
    if (done.failure == http::Failure::TooLong) {
      problem = "more than the " + std::to_string(*job.size) + " bytes its version file declares arrived";
      retry = false;
    } else if (!done.result.ok() && done.failure != http::Failure::Write) {
      problem = done.result.error();
      if (done.failure == http::Failure::Scheme) retry = false;
    } else if (!closed_ok || !done.result.ok()) {
      problem =
          "the file could not be written" + (t.write_errno ? ": " + fs::os_error_text(t.write_errno) : std::string());
      retry = false;
    } else if (long status = done.result->status; status < 200 || status >= 300) {
      problem = "the server answered " + http::status_line(status);
      retry = retryable_status(status);
    } else if (job.size && t.received != *job.size) {
      problem = std::to_string(t.received) + " bytes arrived, " + std::to_string(*job.size) + " were expected";
    } else if (std::string got = t.sha.hex(); got != job.sha1) {
      problem = "its SHA-1 is " + got + ", " + job.sha1 + " was expected";
    }
    if (problem.empty()) {
      std::error_code ec;
      // The file is closed and checked by now, so dest goes from its old state to the complete new
      // file in one step.
      std::filesystem::rename(t.temp, job.dest, ec);
      if (ec) {
        discard(t);
        return err("Could not store " + fs::path_text(job.dest) + ": " + fs::os_error_text(ec));
      }
      verified_.remember(job.dest, job.sha1);
      done_++;
      report();
      return {};
    }
    discard(t);
    if (o_.log) o_.log("Download of " + job.url + " failed (try " + std::to_string(t.attempt + 1) + "): " + problem);
    if (retry && t.attempt < o_.retries) {
      // The wait doubles: with the default 200 ms and 3 retries, the second, third and fourth
      // tries come after 200, 400 and 800 ms, and a failure of the fourth is returned.
      queue_.push_back({&job, t.attempt + 1, Clock::now() + o_.backoff * (1 << t.attempt)});
      return {};
    }
    return err("Could not download the " + job.label + " (" + job.url + "): " + problem);
  }

  void report() {
    if (!o_.progress) return;
    auto now = Clock::now();
    // Reports are at least 100 ms apart, except that the last file is reported regardless, so that
    // the count reaches its total.
    if (done_ == total_ || now - last_report_ >= std::chrono::milliseconds(100)) {
      last_report_ = now;
      o_.progress(o_.progress_offset + done_, o_.progress_total ? o_.progress_total : total_);
    }
  }

  VerifiedFiles &verified_;
  const FetchOptions &o_;
  size_t total_, done_;
  // Members are destroyed in reverse order, which would free active_ while the sinks still point
  // into it; that is why run resets this one first.
  std::optional<http::Parallel> parallel_;
  std::deque<Retry> queue_;
  std::map<uint64_t, std::unique_ptr<Transfer>> active_;
  uint64_t serial_ = 0;
  Clock::time_point last_report_{};
};

// With "//" after the scheme as well: an address with no authority is not fetched.
bool web_address(const std::string &url) {
  return http::is_web_address(url) && url.compare(url.find(':') + 1, 2, "//") == 0;
}

// Maven repositories publish the digest beside each file.
Status fill_missing_sha1(FileJob &job, const FetchOptions &options) {
  http::Request req;
  req.url = job.url + ".sha1";
  req.timeout = std::chrono::seconds(60);
  req.max_body = 4096;
  req.cancelled = options.cancelled;
  auto res = http::send(req);
  if (!res.ok()) return err("Could not get the checksum of the " + job.label + ": " + res.error());
  std::string body(text::trim(res->body));
  // The body may carry a file name after the digest; only the first word is kept, in lower case to
  // match the digests computed here.
  body = text::ascii_lower(body.substr(0, body.find_first_of(" \t\r\n")));
  // An HTML page sent with a success status fails the length or hex test, so it is not taken for a
  // digest.
  if (!res->success() || body.size() != 40 || body.find_first_not_of("0123456789abcdef") != std::string::npos)
    return err("No checksum is published for the " + job.label + " (" + req.url + ")");
  job.sha1 = body;
  return {};
}

} // namespace

Status fetch_files(std::vector<FileJob> jobs, VerifiedFiles &verified, const FetchOptions &options) {
  size_t total = jobs.size(), done = 0;
  // Points into jobs, so that vector must not grow or shrink until the Fetcher is done.
  std::vector<const FileJob *> pending;
  for (auto &job : jobs) {
    if (!job.url.empty() && !web_address(job.url))
      return err("Refusing to download the " + job.label + " from " + job.url + ": only http and https are used");
    job.sha1 = text::ascii_lower(job.sha1);
    if (!job.sha1.empty() && verified.still_valid(job.dest, job.sha1, job.size)) {
      done++;
      continue;
    }
    bool present = fs::exists(job.dest);
    if (job.url.empty() || (job.sha1.empty() && present)) {
      // Made by an installer, or nothing to compare with: it only has to be there.
      if (!present) return err("The " + job.label + " is missing; run the modpack update again");
      done++;
      continue;
    }
    if (present) {
      std::error_code ec;
      auto size = std::filesystem::file_size(job.dest, ec);
      // The size is the cheap test: hashing is spent only on a file whose size fits or for which
      // no size is known.
      if (!ec && (!job.size || size == *job.size)) {
        auto sha1 = verified.digest(job.dest);
        if (sha1.ok() && *sha1 == job.sha1) {
          done++;
          continue;
        }
      }
    }
    TRY_STATUS(check_not_cancelled(options.cancelled));
    if (job.sha1.empty()) TRY_STATUS(fill_missing_sha1(job, options));
    pending.push_back(&job);
  }
  if (options.progress)
    options.progress(options.progress_offset + done, options.progress_total ? options.progress_total : total);
  if (pending.empty()) return {};
  Fetcher fetcher(verified, options, total, done);
  // The save that follows runs after a failure too, so the files that did arrive are still
  // recorded.
  Status result = fetcher.run(pending);
  (void)verified.save();
  return result;
}

} // namespace molvarin::sidecar_program
