// One libcurl easy handle set up from a Request: the policy every transfer
// shares (web schemes only, redirects, limits, timeouts, size caps), used by
// the single calls of http.cpp and by the parallel transfers of http_multi.cpp.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <utility>

#include <curl/curl.h>

#include "http.hpp"
#include "http_multi.hpp"

namespace molvarin::http::detail {

struct EasyDeleter {
  void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime *m) const { curl_mime_free(m); }
};

void global_init();
// The error of a transfer below its minimum rate.
std::string too_slow_text(const MinRate &rate);

// Where a body goes: a file, a sink, or (neither) the response in memory.
struct BodyTarget {
  std::FILE *out = nullptr;
  const Sink *sink = nullptr;
  const Progress *progress = nullptr;
};

class EasyTransfer {
public:
  // req must outlive the transfer.
  static Result<std::unique_ptr<EasyTransfer>> prepare(const Request &req, BodyTarget target,
                                                       const BulkOptions *bulk = nullptr);
  EasyTransfer(const EasyTransfer &) = delete;
  EasyTransfer &operator=(const EasyTransfer &) = delete;

  CURL *handle() const { return easy_.get(); }
  // The outcome once curl reports rc for this handle.
  Result<Response> finish(CURLcode rc);
  // Why the transfer failed, for callers that treat the kinds apart.
  Failure failure(CURLcode rc) const;
  uint64_t received() const { return received_; }

private:
  EasyTransfer() = default;
  static size_t on_header(char *data, size_t size, size_t n, void *user);
  static size_t on_body(char *data, size_t size, size_t n, void *user);
  static int on_xferinfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  Status set_method();
  void start_response(std::string_view status_line);
  bool is_followed_redirect() const;

  bool too_slow(uint64_t received) const;

  const Request *req_ = nullptr;
  const std::atomic<bool> *cancelled_ = nullptr;
  std::optional<MinRate> min_rate_{};
  // (time, body bytes) samples of the last window, oldest first.
  mutable std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> samples_{};
  std::chrono::steady_clock::time_point started_{};
  bool slow_ = false;
  BodyTarget target_{};
  Response resp_{};
  std::unique_ptr<CURL, EasyDeleter> easy_{};
  std::unique_ptr<curl_slist, SlistDeleter> headers_{};
  std::unique_ptr<curl_mime, MimeDeleter> mime_{};
  char errbuf_[CURL_ERROR_SIZE] = {0};
  uint64_t received_ = 0;
  long header_status_ = 0;
  bool stopped_after_headers_ = false;
  bool too_long_ = false;
  bool sink_refused_ = false;
  int write_errno_ = 0;
};

} // namespace molvarin::http::detail
