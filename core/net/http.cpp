/*
 * Runs single HTTP requests to completion on the calling thread and offers small helpers for
 * status codes, addresses and headers. The sending functions differ only in where the body goes,
 * memory or a stdio stream, and meet in perform(), which prepares an EasyTransfer, lets curl run
 * it and turns the outcome into a Response or an error. A per-thread pointer to the innermost
 * transfer control is kept here; EasyTransfer::prepare reads it, so a control has to be in place
 * before the request is started.
 */
#include "http.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "http_easy.hpp"
#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/files/unique_fd.hpp"
#include "support/strings/text.hpp"

namespace molvarin::http {
namespace {

// A null out keeps the body in Response::body. A failure in prepare() returns before curl contacts
// a server.
Result<Response> perform(const Request &req, std::FILE *out, const Progress *progress) {
  TRY_ASSIGN(auto transfer, detail::EasyTransfer::prepare(req, {out, nullptr, progress}));
  return transfer->finish(curl_easy_perform(transfer->handle()));
}

// Head of a chain of controls linked through outer_. Being thread_local, it is not seen by worker
// threads, which need a control of their own.
thread_local const TransferControl *innermost_control = nullptr;

} // namespace

// The pointer refers to the member control_, so the object must stay where it is while active.
// Nested controls do not merge: the inner one hides the outer entirely, including fields it leaves
// unset.
ScopedTransferControl::ScopedTransferControl(TransferControl control)
    : control_(std::move(control)), outer_(innermost_control) {
  innermost_control = &control_;
}
// Restoring outer_ is right only if controls end in reverse order of creation and on the thread
// that made them, as local variables do.
ScopedTransferControl::~ScopedTransferControl() { innermost_control = outer_; }
const TransferControl *current_transfer_control() { return innermost_control; }

// Codes without an entry, such as 306 or 599, give nullopt, which status_line() replaces with its
// placeholder.
std::optional<std::string> reason_phrase(long status) {
  switch (status) {
  case 100:
    return "Continue";
  case 101:
    return "Switching Protocols";
  case 102:
    return "Processing";
  case 200:
    return "OK";
  case 201:
    return "Created";
  case 202:
    return "Accepted";
  case 203:
    return "Non Authoritative Information";
  case 204:
    return "No Content";
  case 205:
    return "Reset Content";
  case 206:
    return "Partial Content";
  case 207:
    return "Multi-Status";
  case 208:
    return "Already Reported";
  case 226:
    return "IM Used";
  case 300:
    return "Multiple Choices";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 303:
    return "See Other";
  case 304:
    return "Not Modified";
  case 305:
    return "Use Proxy";
  case 307:
    return "Temporary Redirect";
  case 308:
    return "Permanent Redirect";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 402:
    return "Payment Required";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 406:
    return "Not Acceptable";
  case 407:
    return "Proxy Authentication Required";
  case 408:
    return "Request Timeout";
  case 409:
    return "Conflict";
  case 410:
    return "Gone";
  case 411:
    return "Length Required";
  case 412:
    return "Precondition Failed";
  case 413:
    return "Payload Too Large";
  case 414:
    return "URI Too Long";
  case 415:
    return "Unsupported Media Type";
  case 416:
    return "Range Not Satisfiable";
  case 417:
    return "Expectation Failed";
  case 418:
    return "I'm a teapot";
  case 421:
    return "Misdirected Request";
  case 422:
    return "Unprocessable Entity";
  case 423:
    return "Locked";
  case 424:
    return "Failed Dependency";
  case 426:
    return "Upgrade Required";
  case 428:
    return "Precondition Required";
  case 429:
    return "Too Many Requests";
  case 431:
    return "Request Header Fields Too Large";
  case 451:
    return "Unavailable For Legal Reasons";
  case 500:
    return "Internal Server Error";
  case 501:
    return "Not Implemented";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  case 505:
    return "HTTP Version Not Supported";
  case 506:
    return "Variant Also Negotiates";
  case 507:
    return "Insufficient Storage";
  case 508:
    return "Loop Detected";
  case 510:
    return "Not Extended";
  case 511:
    return "Network Authentication Required";
  default:
    return std::nullopt;
  }
}

std::string status_line(long status) {
  char code[16];
  // Padded to three digits, so a status of 0 reads "000 <unknown status code>".
  std::snprintf(code, sizeof code, "%03ld", status);
  return std::string(code) + " " + reason_phrase(status).value_or("<unknown status code>");
}

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  // A leading colon means an empty scheme, which is treated as none.
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string_view s = url.substr(0, colon);
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  return text::ascii_lower(s);
}

bool is_web_address(std::string_view url) {
  std::string s = url_scheme(url);
  return s == "http" || s == "https";
}

std::string Response::status_text() const { return status_line(status); }

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto &[k, v] : headers)
    if (text::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

// The header is appended, so a Content-Type already present stays beside the new one. The method
// is left alone; setting POST or another that carries a body is up to the caller.
void set_json_body(Request &req, std::string json_text) {
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(json_text);
}

Result<Response> send(const Request &req) { return perform(req, nullptr, nullptr); }

// The stream stays the caller's: it is neither flushed nor closed here, so write errors may still
// surface when the caller closes it.
Result<Response> download_into(const Request &req, std::FILE *out, const Progress &progress) {
  return perform(req, out, &progress);
}

Result<Response> download(const Request &req, const std::filesystem::path &dest, const Progress &progress) {
  // Opened before the transfer, so a path that cannot be opened costs no request.
  TRY_ASSIGN(fs::UniqueFile out, fs::open_stream(dest, fs::OpenFor::Replace));
  auto r = perform(req, out.get(), &progress);
  // Buffered bytes may reach the disk only in fclose, so its result decides whether the download
  // succeeded. The stream is released first so that it is not closed twice, and a transfer error
  // takes precedence over a close error.
  std::FILE *f = out.release();
  if (std::fclose(f) != 0 && r.ok()) return err(fs::os_error_text(errno));
  return r;
}

} // namespace molvarin::http
