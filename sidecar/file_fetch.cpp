#include "file_fetch.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <thread>

#include "cancel.hpp"
#include "support/fs.hpp"
#include "support/hashing.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

namespace molvarin::sidecar_program {

namespace {

using Clock = std::chrono::steady_clock;

struct EvpFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// One file on its way: the temporary file and the running digest.
struct Transfer {
  const FileJob *job = nullptr;
  int attempt = 0;
  std::filesystem::path temp;
  std::FILE *file = nullptr;
  std::unique_ptr<EVP_MD_CTX, EvpFree> sha{EVP_MD_CTX_new()};
  uint64_t received = 0;
  bool write_failed = false;
  bool too_long = false; // more bytes than the version file declares
  char error[CURL_ERROR_SIZE] = {};
};

size_t on_data(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  size_t n = size * count;
  if (t->job->size && t->received + n > *t->job->size) {
    t->too_long = true;
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->write_failed = true;
    return 0;
  }
  EVP_DigestUpdate(t->sha.get(), data, n);
  t->received += n;
  return n;
}

std::string hex_digest(EVP_MD_CTX *ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  return hashing::to_hex(std::string_view(reinterpret_cast<const char *>(md), len));
}

struct Retry {
  const FileJob *job;
  int attempt;
  Clock::time_point at;
};

// A failure worth another try (the server may answer better next time).
bool retryable_status(long status) { return status == 408 || status == 429 || status >= 500; }

class Fetcher {
public:
  Fetcher(VerifiedFiles &verified, const FetchOptions &o, size_t total, size_t done)
      : verified_(verified), o_(o), total_(total), done_(done) {}

  Status run(const std::vector<const FileJob *> &pending) {
    multi_ = curl_multi_init();
    if (!multi_) return err("Could not start the downloads");
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(o_.parallel));
    for (const auto *job : pending)
      queue_.push_back({job, 0, Clock::now()});
    Status result = loop();
    for (auto &[easy, t] : active_) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      discard(*t);
    }
    active_.clear();
    curl_multi_cleanup(multi_);
    return result;
  }

private:
  Status loop() {
    while (!queue_.empty() || !active_.empty()) {
      if (o_.cancelled && o_.cancelled->load()) return err("The launch was cancelled");
      auto now = Clock::now();
      for (auto it = queue_.begin(); it != queue_.end() && active_.size() < o_.parallel;) {
        if (it->at > now) {
          ++it;
          continue;
        }
        TRY_STATUS(start(*it));
        it = queue_.erase(it);
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      bool finished_any = false;
      while (CURLMsg *msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL *easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        auto node = active_.extract(easy);
        curl_multi_remove_handle(multi_, easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        TRY_STATUS(finish(*node.mapped(), code, status));
        finished_any = true;
      }
      // A finished transfer frees a slot: fill it at once rather than after the next wait.
      if (!finished_any || queue_.empty()) curl_multi_poll(multi_, nullptr, 0, active_.empty() ? 20 : 100, nullptr);
    }
    return {};
  }

  Status start(const Retry &r) {
    auto t = std::make_unique<Transfer>();
    t->job = r.job;
    t->attempt = r.attempt;
    TRY_STATUS(fs::create_dirs(r.job->dest.parent_path()));
    t->temp = r.job->dest;
    t->temp += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
    t->file = std::fopen(fs::narrow_path(t->temp).c_str(), "wb");
    if (!t->file) return err("Could not write " + fs::path_text(r.job->dest) + ": " + fs::os_error_text(errno));
    std::setvbuf(t->file, nullptr, _IOFBF, 256 * 1024);
    EVP_DigestInit_ex(t->sha.get(), EVP_sha1(), nullptr);
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, r.job->url.c_str());
    // Only web addresses, also after a redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled server: below 1 byte/s for a minute counts as a failure.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_multi_add_handle(multi_, easy);
    active_.emplace(easy, std::move(t));
    return {};
  }

  static void discard(Transfer &t) {
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    std::error_code ec;
    std::filesystem::remove(t.temp, ec);
  }

  Status finish(Transfer &t, CURLcode code, long status) {
    const FileJob &job = *t.job;
    bool closed_ok = std::fclose(t.file) == 0 && !t.write_failed;
    t.file = nullptr;
    std::string problem;
    bool retry = true;
    if (t.too_long) {
      problem = "more than the " + std::to_string(*job.size) + " bytes its version file declares arrived";
      retry = false;
    } else if (code != CURLE_OK && !t.write_failed) {
      problem = t.error[0] ? t.error : curl_easy_strerror(code);
      if (code == CURLE_UNSUPPORTED_PROTOCOL) retry = false;
    } else if (!closed_ok) {
      problem = "the file could not be written";
      retry = false;
    } else if (status < 200 || status >= 300) {
      problem = "the server answered " + http::status_line(status);
      retry = retryable_status(status);
    } else if (job.size && t.received != *job.size) {
      problem = std::to_string(t.received) + " bytes arrived, " + std::to_string(*job.size) + " were expected";
    } else if (std::string got = hex_digest(t.sha.get()); got != job.sha1) {
      problem = "its SHA-1 is " + got + ", " + job.sha1 + " was expected";
    }
    if (problem.empty()) {
      std::error_code ec;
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
      queue_.push_back({&job, t.attempt + 1, Clock::now() + o_.backoff * (1 << t.attempt)});
      return {};
    }
    return err("Could not download the " + job.label + " (" + job.url + "): " + problem);
  }

  void report() {
    if (!o_.progress) return;
    auto now = Clock::now();
    if (done_ == total_ || now - last_report_ >= std::chrono::milliseconds(100)) {
      last_report_ = now;
      o_.progress(o_.progress_offset + done_, o_.progress_total ? o_.progress_total : total_);
    }
  }

  VerifiedFiles &verified_;
  const FetchOptions &o_;
  size_t total_, done_;
  CURLM *multi_ = nullptr;
  std::deque<Retry> queue_;
  std::map<CURL *, std::unique_ptr<Transfer>> active_;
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
  body = text::ascii_lower(body.substr(0, body.find_first_of(" \t\r\n")));
  if (!res->success() || body.size() != 40 || body.find_first_not_of("0123456789abcdef") != std::string::npos)
    return err("No checksum is published for the " + job.label + " (" + req.url + ")");
  job.sha1 = body;
  return {};
}

} // namespace

Status fetch_files(std::vector<FileJob> jobs, VerifiedFiles &verified, const FetchOptions &options) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curl_ready;
  size_t total = jobs.size(), done = 0;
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
  Status result = fetcher.run(pending);
  (void)verified.save();
  return result;
}

} // namespace molvarin::sidecar_program
