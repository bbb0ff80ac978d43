// HTTP client over libcurl. Each call makes its own handle, follows redirects,
// and reports transport failures as the client's own text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace molvarin::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FormPart {
  std::string name{};
  std::string data{};                          // in-memory content, or
  std::optional<std::filesystem::path> file{}; // content streamed from a file
  std::optional<std::string> filename{};
  std::optional<std::string> content_type{};
};

struct Response;

// For the small replies a page waits on (manifests, the event window, news,
// chat): connecting and the whole transfer together end after this, so a
// server that accepts and never answers costs seconds, not minutes.
inline constexpr std::chrono::seconds kPageWaitLimit{4};
// A transfer whose body arrives slower than this, measured over the window,
// fails with "Transfer too slow: ..." (a server that drips a few bytes a
// second never trips the stall limit).
struct MinRate {
  uint64_t bytes_per_second = 1024;
  std::chrono::milliseconds window{30000};
};

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  std::string body{};                                 // sent as is when not empty
  std::vector<FormPart> form{};                       // multipart/form-data when not empty
  std::optional<std::chrono::milliseconds> timeout{}; // whole transfer; none by default
  // Without a whole-transfer limit, a transfer that moves no byte for this long
  // fails with the client's timeout text instead of hanging for good.
  std::chrono::seconds stall_limit{60};
  // None by default; downloads set one (see MinRate, TransferControl).
  std::optional<MinRate> min_rate{};
  std::optional<std::string> user_agent{};
  bool follow_redirects = true;
  bool headers_only = false; // stop once the response headers are in
  // Sees status, headers and length of the final response before its body;
  // returning false ends the transfer there (the call still succeeds).
  std::function<bool(const Response &head)> on_head{};
  // Checked while the transfer runs (at least once a second): once true, the
  // call ends with an error "cancelled".
  const std::atomic<bool> *cancelled = nullptr;
  // A body longer than this ends the call with an error (nothing is kept).
  std::optional<uint64_t> max_body{};
};

struct Response {
  long status = 0;
  Headers headers{};  // of the final response
  std::string body{}; // empty for downloads and headers_only
  std::optional<uint64_t> content_length{};
  std::string final_url{};
  bool success() const { return status >= 200 && status < 300; }
  // "404 Not Found"; "<unknown status code>" stands in for a missing reason.
  std::string status_text() const;
  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// Before download_resumable tries again after a failure: the attempt about
// to start (2 for the first retry) of at most `attempts`, the bytes kept, and why.
struct RetryNotice {
  int attempt = 0;
  int attempts = 0;
  uint64_t offset = 0;
  std::optional<uint64_t> total{};
  std::string reason{};
};

// What every transfer started on this thread obeys while a
// ScopedTransferControl lives, unless its request says otherwise: a command
// that runs many downloads (an install) can be cancelled or slowed down as
// one, without each step carrying the flag.
struct TransferControl {
  const std::atomic<bool> *cancelled = nullptr;
  std::optional<MinRate> min_rate{};
  std::function<void(const RetryNotice &)> on_retry{};
};
class ScopedTransferControl {
public:
  explicit ScopedTransferControl(TransferControl control);
  ~ScopedTransferControl();
  ScopedTransferControl(const ScopedTransferControl &) = delete;
  ScopedTransferControl &operator=(const ScopedTransferControl &) = delete;

private:
  TransferControl control_;
  const TransferControl *outer_;
};
// The innermost control of this thread, or null.
const TransferControl *current_transfer_control();

// Sets body and "Content-Type: application/json".
void set_json_body(Request &req, std::string json_text);

// Called as bytes arrive: (received so far, total when the reply gave a length).
using Progress = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

// The standard reason phrase of a status code, or nullopt.
std::optional<std::string> reason_phrase(long status);
// "404 Not Found", or "404 <unknown status code>".
std::string status_line(long status);

// The scheme of an address (letters, digits, + - .), lower-cased; empty when
// it has none.
std::string url_scheme(std::string_view url);
// An http or https address.
bool is_web_address(std::string_view url);

// Body kept in memory (small replies: manifests, JSON APIs).
Result<Response> send(const Request &req);
// Body streamed to dest as it arrives, whatever the status. The caller decides
// what a non-success status means and removes the file if it wants.
Result<Response> download(const Request &req, const std::filesystem::path &dest, const Progress &progress = {});
// The same into an open file, written from its current position.
Result<Response> download_into(const Request &req, std::FILE *out, const Progress &progress = {});

} // namespace molvarin::http
