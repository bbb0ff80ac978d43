/*
 * Wraps one curl easy handle for one request: prepare() sets the options, the caller runs the
 * handle, and finish() turns curl's result code into a Response or an error text. While curl runs,
 * on_header collects the headers of the current response, on_body passes on or stores the body,
 * and on_xferinfo checks for cancelling and low speed. A callback can stop curl only by returning
 * an unexpected value, so each first sets a member that says why, and failure() reads these
 * members to tell a wanted stop from a real error. The callbacks share the object without locks,
 * as curl runs them on the performing thread.
 */
#include "http_easy.hpp"

#include <cerrno>
#include <mutex>

#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::http::detail {
namespace {

// Header lines and curl's messages are trimmed of these only.
constexpr std::string_view kBlanks = " \t\r\n";

// curl reports -1 when the length is unknown, which becomes nullopt; 0 is a real length and is
// kept.
std::optional<uint64_t> announced_length(CURL *h) {
  curl_off_t cl = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
    return static_cast<uint64_t>(cl);
  return std::nullopt;
}

Result<std::string> header_line(const std::string &name, const std::string &value) {
  // A line break in either part would start another header line in the request, and a colon would
  // end the name early.
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos)
    return err("invalid header: " + name);
  // "Name;" is how curl is told to send a header with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

std::string curl_text(CURLcode code, const char *detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    // The detail is added only when it says something more than curl's general text for the code.
    std::string d(text::trim_ascii(detail, kBlanks));
    if (!d.empty() && d != text) text += ": " + d;
  }
  return text;
}

} // namespace

std::string too_slow_text(const MinRate &rate) {
  auto ms = rate.window.count();
  // Whole seconds are shown as such: 30000 gives "30 s", 1500 gives "1500 ms".
  std::string window = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "Transfer too slow: less than " + std::to_string(rate.bytes_per_second) + " bytes/s for " + window;
}

void global_init() {
  // Transfers may start on several threads, and curl's global set-up must run once before the
  // first handle is made.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Tells whether the response just read is only a step on the way. Without a Location header curl
// has nowhere to go, so such a 302 is the final response. Must be asked after all headers are in.
bool EasyTransfer::is_followed_redirect() const {
  if (!req_->follow_redirects) return false;
  long s = header_status_;
  if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return false;
  for (const auto &[k, v] : resp_.headers)
    if (text::iequals_ascii(k, "location")) return true;
  return false;
}

// A new response (after a redirect or an interim 1xx) replaces what came before;
// curl itself skips the bodies of redirects it follows.
void EasyTransfer::start_response(std::string_view status_line) {
  resp_.headers.clear();
  resp_.body.clear();
  received_ = 0;
  header_status_ = 0;
  // From "HTTP/1.1 404 Not Found" the digits after the first space give 404. A line without a
  // readable number leaves the status at 0.
  auto sp = status_line.find(' ');
  if (sp != std::string_view::npos) {
    std::string_view rest = status_line.substr(sp + 1);
    header_status_ =
        static_cast<long>(text::parse_decimal(rest.substr(0, rest.find_first_not_of("0123456789")), 999).value_or(0));
  }
}

size_t EasyTransfer::on_header(char *data, size_t size, size_t n, void *user) {
  auto &t = *static_cast<EasyTransfer *>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    t.start_response(line);
    return len;
  }
  if (text::trim_ascii(line, kBlanks).empty()) {
    // End of one response's headers.
    bool interim = t.header_status_ >= 100 && t.header_status_ < 200;
    // An interim 100 or a redirect that will be followed also ends in a blank line, but on_head
    // and headers_only must act on the last response alone.
    bool final_head = !interim && !t.is_followed_redirect();
    if (t.req_->on_head && final_head) {
      // finish() fills these in only after the transfer, so on_head needs them set now.
      t.resp_.status = t.header_status_;
      t.resp_.content_length = announced_length(t.handle());
      if (!t.req_->on_head(t.resp_)) {
        // Returning 0 for a non-empty line makes curl fail with a write error; the flag lets
        // failure() count that as success.
        t.stopped_after_headers_ = true;
        return 0;
      }
    }
    if (t.req_->headers_only && final_head) {
      t.stopped_after_headers_ = true;
      return 0; // aborts the transfer before any body byte is read
    }
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t.resp_.headers.emplace_back(text::trim_ascii(line.substr(0, colon), kBlanks),
                                 text::trim_ascii(line.substr(colon + 1), kBlanks));
  return len;
}

size_t EasyTransfer::on_body(char *data, size_t size, size_t n, void *user) {
  auto &t = *static_cast<EasyTransfer *>(user);
  size_t len = size * n;
  // Tested before the chunk is stored: with a limit of 10 and 8 bytes received, a chunk of 4 is
  // refused whole. A body of exactly the limit passes.
  if (t.req_->max_body && t.received_ + len > *t.req_->max_body) {
    t.too_long_ = true;
    return 0;
  }
  if (t.target_.sink) {
    if (!(*t.target_.sink)(std::string_view(data, len))) {
      t.sink_refused_ = true;
      return 0;
    }
  } else if (t.target_.out) {
    if (std::fwrite(data, 1, len, t.target_.out) != len) {
      // errno may be 0 after a short write, and 0 here would mean that no write failed, so EIO
      // stands in.
      t.write_errno_ = errno ? errno : EIO;
      return 0;
    }
  } else {
    t.resp_.body.append(data, len);
  }
  // Counted only after the chunk was taken, so progress and the rate check see delivered bytes
  // only.
  t.received_ += len;
  if (t.target_.progress && *t.target_.progress) (*t.target_.progress)(t.received_, announced_length(t.handle()));
  return len;
}

// Called by curl at least once a second, and as bytes arrive.
int EasyTransfer::on_xferinfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto &t = *static_cast<EasyTransfer *>(user);
  if (t.cancelled_ && t.cancelled_->load()) return 1;
  // The rate uses received_, not curl's counters, so only body bytes count. slow_ is needed
  // because cancelling returns the same value.
  if (t.min_rate_ && t.too_slow(t.received_)) {
    t.slow_ = true;
    return 1;
  }
  return 0;
}

// Measures over a sliding window of (time, bytes) samples, added at most every 100 ms so the queue
// stays short however often curl calls. With 1024 bytes/s over 30000 ms, fewer than 30720 bytes
// since the oldest kept sample is too slow.
bool EasyTransfer::too_slow(uint64_t received) const {
  using namespace std::chrono;
  auto now = steady_clock::now();
  const auto window = min_rate_->window;
  if (!samples_.empty() && received < samples_.back().second) samples_.clear(); // a redirect's reply started over
  if (samples_.empty() || now - samples_.back().first >= milliseconds(100)) samples_.emplace_back(now, received);
  // Keep one sample at or before the window's start: the bytes since then are the window's.
  while (samples_.size() > 1 && now - samples_[1].first >= window)
    samples_.pop_front();
  // No verdict before a full window has passed since prepare(), so connecting and waiting for the
  // first byte use up part of it.
  if (now - started_ < window) return false;
  uint64_t since = received - samples_.front().second;
  auto span = duration_cast<milliseconds>(now - samples_.front().first);
  if (span < window) return false;
  // Both sides are scaled by 1000 because the window is in milliseconds; this avoids a division
  // and its rounding.
  return since * 1000 < min_rate_->bytes_per_second * static_cast<uint64_t>(window.count());
}

Status EasyTransfer::set_method() {
  const Request &req = *req_;
  CURL *h = handle();
  if (!req.form.empty()) {
    // curl does not copy the mime tree, so it belongs to the transfer and lives as long as the
    // handle needs it.
    mime_.reset(curl_mime_init(h));
    for (const auto &p : req.form) {
      curl_mimepart *part = curl_mime_addpart(mime_.get());
      curl_mime_name(part, p.name.c_str());
      if (p.file) {
        // Read from the file while sending, never loaded whole.
        CURLcode rc = curl_mime_filedata(part, fs::narrow_path(*p.file).c_str());
        if (rc != CURLE_OK) return err(curl_text(rc, nullptr) + ": " + fs::path_text(*p.file));
      } else {
        curl_mime_data(part, p.data.data(), p.data.size());
      }
      // Has to follow curl_mime_filedata, which sets the file's own base name as the part's file
      // name.
      if (p.filename) curl_mime_filename(part, p.filename->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime_.get());
    // MIMEPOST implies POST; this changes only the verb and still sends the form.
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // A POST gets its fields even when empty, so that curl sends a zero-length body instead of
    // asking a read callback. The explicit size lets the body contain NUL bytes, and curl keeps
    // only the pointer, so req.body must not change during the transfer.
    if (req.method == "POST" || !req.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    }
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  return {};
}

// Only the address of req is kept, and target holds pointers, so both must outlive the transfer.
// The object lives on the heap because curl is given its address for the callbacks.
Result<std::unique_ptr<EasyTransfer>> EasyTransfer::prepare(const Request &req, BodyTarget target,
                                                            const BulkOptions *bulk) {
  global_init();
  std::unique_ptr<EasyTransfer> t(new EasyTransfer());
  t->req_ = &req;
  t->target_ = target;
  t->easy_.reset(curl_easy_init());
  if (!t->easy_) return err("failed to create an HTTP client");
  CURL *h = t->handle();

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->errbuf_);
  // Keeps curl from using signals for timeouts, which would be unsafe in a program with threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Only web addresses, also after a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  const TransferControl *control = current_transfer_control();
  // The request's own settings win over the thread's control, each on its own: a request with only
  // a cancel flag still takes the control's minimum rate.
  t->cancelled_ = req.cancelled ? req.cancelled : control ? control->cancelled : nullptr;
  t->min_rate_ = req.min_rate ? req.min_rate : control ? control->min_rate : std::nullopt;
  t->started_ = std::chrono::steady_clock::now();
  if (t->cancelled_ || t->min_rate_) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, t.get());
    // curl does not call the progress function unless this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (req.timeout) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));
  } else {
    // Less than 1 byte per second throughout stall_limit ends the transfer. With a whole-transfer
    // timeout this check is not set.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stall_limit.count()));
  }
  if (bulk && bulk->connect_timeout)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(bulk->connect_timeout->count()));
  if (bulk && bulk->buffer_size) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(*bulk->buffer_size));
  if (req.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, req.user_agent->c_str());

  for (const auto &[name, value] : req.headers) {
    TRY_ASSIGN(std::string line, header_line(name, value));
    // Appending returns the head of the same list, so the old pointer is released before the
    // reset, which would otherwise free the list just extended. On null the old list is still
    // owned and gets freed.
    curl_slist *next = curl_slist_append(t->headers_.get(), line.c_str());
    if (!next) return err("out of memory building headers");
    (void)t->headers_.release();
    t->headers_.reset(next);
  }
  if (t->headers_) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers_.get());
  TRY_STATUS(t->set_method());
  return t;
}

// The same curl code can have several causes, so the members set by the callbacks decide. A wanted
// stop after the headers is checked first and is no failure.
Failure EasyTransfer::failure(CURLcode rc) const {
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && stopped_after_headers_)) return Failure::None;
  if (rc == CURLE_WRITE_ERROR && too_long_) return Failure::TooLong;
  if (rc == CURLE_WRITE_ERROR && (write_errno_ || sink_refused_)) return Failure::Write;
  if (rc == CURLE_ABORTED_BY_CALLBACK) return slow_ ? Failure::Transport : Failure::Cancelled;
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) return Failure::Scheme;
  return Failure::Transport;
}

// To be called once, after the handle has run, since it moves the collected response out.
Result<Response> EasyTransfer::finish(CURLcode rc) {
  switch (failure(rc)) {
  case Failure::None:
    break;
  case Failure::TooLong:
    return err("the reply is longer than " + std::to_string(*req_->max_body) + " bytes");
  case Failure::Write:
    return err(write_errno_ ? fs::os_error_text(write_errno_) : "the body could not be stored");
  case Failure::Cancelled:
    return err("cancelled");
  case Failure::Scheme:
  case Failure::Transport:
    // Comes before curl's own text, which would speak only of an abort by a callback.
    if (slow_) return err(too_slow_text(*min_rate_));
    return err(curl_text(rc, errbuf_));
  }
  CURL *h = handle();
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  // When curl reports no code, the one read from the status line is used.
  resp_.status = code ? code : header_status_;
  resp_.content_length = announced_length(h);
  char *final_url = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) resp_.final_url = final_url;
  return std::move(resp_);
}

} // namespace molvarin::http::detail
