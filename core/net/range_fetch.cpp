/*
 * Fetches chosen byte ranges of a file over HTTP and checks that each reply is exactly the range
 * asked for. fetch_tail() needs no prior knowledge of the file: from the reply it learns the total
 * size and a validator, and returns them as the RangeSource that later requests are bounded, made
 * conditional and checked by. fetch_ranges() runs one job per range side by side and hands the
 * chunks to a sink with their file offsets. fetch_range() is the same path for a single range
 * gathered in memory.
 */
#include "range_fetch.hpp"

#include <algorithm>
#include <memory>

#include "http.hpp"
#include "http_multi.hpp"
#include "support/strings/text.hpp"

namespace molvarin::http {

namespace {

// The end in a Range header is inclusive: start 100 and length 50 give "bytes=100-149". The length
// must not be 0, as the subtraction would then name a wrong end.
std::string range_header(ByteRange r) {
  return "bytes=" + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1);
}

std::string validator_of(const Response &head) {
  if (auto etag = head.header("ETag")) return *etag;
  if (auto lm = head.header("Last-Modified")) return *lm;
  return {};
}

// Why a reply is not the range asked for, or empty when it is.
std::string refusal(const Response &head, ByteRange want, uint64_t total) {
  // With If-Range set, a 200 is also what a server sends when the validator no longer matches, so
  // a changed file ends here too.
  if (head.status == 200) return "the server ignored the range request (HTTP 200)";
  if (head.status != 206) return "the range request was refused (HTTP " + status_line(head.status) + ")";
  auto cr = head.header("Content-Range");
  auto r = cr ? parse_content_range(*cr) : std::nullopt;
  if (!r || r->first != want.start || r->last + 1 != want.start + want.length || r->total != total)
    return "the server answered another range (" + cr.value_or("no Content-Range") + ")";
  return {};
}

Request range_request(const RangeSource &src, ByteRange r) {
  Request req;
  req.url = src.url;
  req.headers.emplace_back("Range", range_header(r));
  if (!src.validator.empty()) req.headers.emplace_back("If-Range", src.validator);
  req.max_body = r.length;
  return req;
}

} // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  std::string_view v = text::trim_ascii(value);
  if (v.substr(0, 6) != "bytes ") return std::nullopt;
  v.remove_prefix(6);
  size_t dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = text::parse_decimal(v.substr(0, dash));
  auto last = text::parse_decimal(v.substr(dash + 1, slash - dash - 1));
  auto total = text::parse_decimal(v.substr(slash + 1));
  if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

Result<Tail> fetch_tail(const std::string &url, uint64_t n) {
  Request req;
  req.url = url;
  req.headers.emplace_back("Range", "bytes=-" + std::to_string(n));
  req.max_body = n;
  std::string refused;
  req.on_head = [&](const Response &head) {
    if (head.status != 206) {
      // The empty range and zero total are never compared, since refusal() returns on the status
      // alone for anything but 206.
      refused = refusal(head, {}, 0);
      return false;
    }
    return true;
  };
  auto got = send(req);
  if (!got.ok()) return got.take_error();
  if (!refused.empty()) return err(refused);
  auto cr = got->header("Content-Range");
  auto r = cr ? parse_content_range(*cr) : std::nullopt;
  // The reply must end at the file's last byte and match the body's size. For n = 1000 and a total
  // of 5000 it must start at 4000; a file of 300 bytes is shorter than n and must come whole, from
  // 0.
  if (!r || r->last + 1 != r->total || r->last - r->first + 1 != got->body.size() ||
      (r->total > n ? r->total - r->first != n : r->first != 0))
    return err("the server answered another range (" + cr.value_or("no Content-Range") + ")");
  return Tail{RangeSource{url, r->total, validator_of(*got)}, r->first, std::move(got->body)};
}

std::vector<ByteRange> coalesce(std::vector<ByteRange> ranges, uint64_t gap) {
  std::sort(ranges.begin(), ranges.end(), [](ByteRange a, ByteRange b) { return a.start < b.start; });
  std::vector<ByteRange> out;
  for (ByteRange r : ranges) {
    if (r.length == 0) continue;
    // With a gap of 10, {0, 100} and {105, 50} merge, as 105 <= 110, into {0, 155}; the 5 bytes
    // between are fetched as well. Taking the larger end keeps a range that lies inside the
    // previous one from shortening it.
    if (!out.empty() && r.start <= out.back().start + out.back().length + gap) {
      uint64_t end = std::max(out.back().start + out.back().length, r.start + r.length);
      out.back().length = end - out.back().start;
    } else {
      out.push_back(r);
    }
  }
  return out;
}

Status fetch_ranges(const RangeSource &src, const std::vector<ByteRange> &ranges, const RangeSink &sink,
                    const RangeFetchOptions &options, uint64_t *received) {
  uint64_t got_total = 0;
  struct Job {
    ByteRange range;
    uint64_t written = 0;
    std::string refused;
    Status sink_error;
  };
  std::vector<std::unique_ptr<Job>> jobs;
  for (ByteRange r : ranges) {
    if (r.length == 0) continue;
    // Written as a subtraction because start + length could overflow; the first test keeps total -
    // start from wrapping. One bad range fails the call before any transfer starts.
    if (r.start >= src.total || r.length > src.total - r.start) return err("range past the end of the file");
    jobs.push_back(std::make_unique<Job>(Job{r, 0, {}, {}}));
  }
  // Declared after the jobs and got_total, so it is destroyed before them: its callbacks hold
  // pointers and references to both.
  Parallel transfers(options.parallel);
  size_t next = 0, finished = 0;
  Status failure;
  while (finished < jobs.size() && failure.ok()) {
    while (next < jobs.size() && transfers.room() > 0) {
      Job *job = jobs[next].get();
      Request req = range_request(src, job->range);
      req.on_head = [job, total = src.total](const Response &head) {
        job->refused = refusal(head, job->range, total);
        return job->refused.empty();
      };
      Status st = transfers.start(next, std::move(req), [job, &sink, &got_total](std::string_view chunk) {
        got_total += chunk.size();
        // Checked before the sink is called, so a chunk running past the range is never written,
        // though it is counted as received.
        if (job->written + chunk.size() > job->range.length) return false;
        job->sink_error = sink(job->range.start + job->written, chunk);
        job->written += chunk.size();
        return job->sink_error.ok();
      });
      if (!st.ok()) {
        failure = st;
        break;
      }
      next++;
    }
    for (auto &done : transfers.poll(std::chrono::milliseconds(200))) {
      Job &job = *jobs[done.key];
      finished++;
      // What the callbacks noted comes before the transfer's own result, so the error names the
      // refused reply or the sink's failure.
      if (!job.refused.empty()) {
        failure = err(job.refused);
      } else if (!job.sink_error.ok()) {
        failure = job.sink_error;
      } else if (!done.result.ok()) {
        failure = err(done.result.error());
      } else if (job.written != job.range.length) {
        failure = err("the range reply ended early");
      }
      if (!failure.ok()) break;
    }
    if (options.progress) options.progress(got_total);
  }
  // Added to the caller's count rather than stored, and on failure too, so several calls can share
  // one counter.
  if (received) *received += got_total;
  return failure;
}

Result<std::string> fetch_range(const RangeSource &src, ByteRange range, uint64_t *received) {
  std::string out;
  Status st = fetch_ranges(
      src, {range},
      [&](uint64_t, std::string_view bytes) -> Status {
        out.append(bytes);
        return {};
      },
      {1, {}}, received);
  if (!st.ok()) return st.take_error();
  return out;
}

} // namespace molvarin::http
