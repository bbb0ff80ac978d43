/*
 * Runs one blocking HTTP transfer per call over a fresh curl easy handle. send, download and
 * download_into all go through perform, which turns a Request into curl options, runs it and
 * builds the Response. While curl runs, on_header and on_body share a Transfer: they collect
 * headers, store the body in memory or a stream, and note why they stopped. perform then reads
 * those notes to tell a wanted stop from a failure. Small helpers for status lines and URL schemes
 * complete it.
 */
#include "http.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "file_io.hpp"
#include "fs.hpp"
#include "text.hpp"
#include "unique_fd.hpp"

namespace molvarin::http {
namespace {

// Runs before the first handle is made; call_once makes concurrent first calls wait for one
// initialisation.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime *m) const { curl_mime_free(m); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// Header lines and curl's messages are trimmed of these only.
constexpr std::string_view kBlanks = " \t\r\n";

// State shared with the callbacks of one transfer.
struct Transfer {
  const Request *req = nullptr;
  Response *resp = nullptr;
  CURL *handle = nullptr;
  std::FILE *out = nullptr; // download target, or null for memory
  const Progress *progress = nullptr;
  // Body bytes stored for the current response; start_response sets it back to zero, so max_body
  // and progress do not count earlier responses.
  uint64_t received = 0;
  long header_status = 0;
  // This flag and the two below record why a callback refused data, since curl reports each such
  // case as the same CURLE_WRITE_ERROR.
  bool stopped_after_headers = false;
  bool too_long = false;
  int write_errno = 0;
};

// Tells whether curl will go on to another response after these headers. A 302 without a Location
// header, or a 304, is a final response and must reach on_head.
bool is_followed_redirect(const Transfer &t) {
  if (!t.req->follow_redirects) return false;
  long s = t.header_status;
  if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return false;
  for (const auto &[k, v] : t.resp->headers)
    if (text::iequals_ascii(k, "location")) return true;
  return false;
}

// A new response (after a redirect or an interim 1xx) replaces what came before;
// curl itself skips the bodies of redirects it follows.
void start_response(Transfer &t, std::string_view status_line) {
  t.resp->headers.clear();
  t.resp->body.clear();
  t.received = 0;
  t.header_status = 0;
  auto sp = status_line.find(' ');
  if (sp != std::string_view::npos) {
    std::string_view rest = status_line.substr(sp + 1);
    // For "HTTP/1.1 404 Not Found" rest is "404 Not Found", the first non-digit is at 3, and "404"
    // is parsed. A status that does not parse leaves 0.
    t.header_status =
        static_cast<long>(text::parse_decimal(rest.substr(0, rest.find_first_not_of("0123456789")), 999).value_or(0));
  }
}

// curl gives -1 when the length is unknown, which becomes nullopt; an announced length of 0 stays
// a known 0.
std::optional<uint64_t> announced_length(CURL *h) {
  curl_off_t cl = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
    return static_cast<uint64_t>(cl);
  return std::nullopt;
}

// curl calls this with one complete header line at a time, not null-terminated. Returning anything
// but len makes curl end the transfer with CURLE_WRITE_ERROR.
size_t on_header(char *data, size_t size, size_t n, void *user) {
  auto &t = *static_cast<Transfer *>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    start_response(t, line);
    return len;
  }
  if (text::trim_ascii(line, kBlanks).empty()) {
    // End of one response's headers.
    bool interim = t.header_status >= 100 && t.header_status < 200;
    // A 100 Continue or a redirect about to be followed is skipped here, so on_head is not asked
    // about a response that another one will replace.
    if (t.req->on_head && !interim && !is_followed_redirect(t)) {
      // Filled in early because on_head reads them; perform sets both again once the transfer is
      // over.
      t.resp->status = t.header_status;
      t.resp->content_length = announced_length(t.handle);
      if (!t.req->on_head(*t.resp)) {
        t.stopped_after_headers = true;
        return 0;
      }
    }
    // Comes after on_head, so a request that sets both still has its callback run.
    if (t.req->headers_only && !interim && !is_followed_redirect(t)) {
      t.stopped_after_headers = true;
      return 0; // aborts the transfer before any body byte is read
    }
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t.resp->headers.emplace_back(text::trim_ascii(line.substr(0, colon), kBlanks),
                                 text::trim_ascii(line.substr(colon + 1), kBlanks));
  return len;
}

size_t on_body(char *data, size_t size, size_t n, void *user) {
  auto &t = *static_cast<Transfer *>(user);
  size_t len = size * n;
  // The check comes before storing, so a chunk that crosses the limit is dropped whole. With a
  // limit of 10 and 8 received, 2 more bytes pass and 3 stop the transfer.
  if (t.req->max_body && t.received + len > *t.req->max_body) {
    t.too_long = true;
    return 0;
  }
  if (t.out) {
    if (std::fwrite(data, 1, len, t.out) != len) {
      // EIO stands in when errno is 0, because perform takes a zero write_errno to mean that no
      // write failed.
      t.write_errno = errno ? errno : EIO;
      return 0;
    }
  } else {
    t.resp->body.append(data, len);
  }
  t.received += len;
  // The pointer is null for send, and the function it points to may be empty when a download gives
  // no callback, so both are tested.
  if (t.progress && *t.progress) (*t.progress)(t.received, announced_length(t.handle));
  return len;
}

// Line breaks are refused because they would let one value start further header lines; a colon in
// the name would move the split between name and value.
Result<std::string> header_line(const std::string &name, const std::string &value) {
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos)
    return err("invalid header: " + name);
  // "Name;" is how curl is told to send a header with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

// Adds curl's detail to the generic text when it says something more: text A with detail B gives
// "A: B", while an empty detail or a repeat of A gives just A.
std::string curl_text(CURLcode code, const char *detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    std::string d(text::trim_ascii(detail, kBlanks));
    if (!d.empty() && d != text) text += ": " + d;
  }
  return text;
}

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which perform reports as
// "cancelled". The flag is atomic, so another thread can set it.
int on_xferinfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto &t = *static_cast<Transfer *>(user);
  return t.req->cancelled && t.req->cancelled->load() ? 1 : 0;
}

Result<Response> perform(const Request &req, std::FILE *out, const Progress *progress) {
  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return err("failed to create an HTTP client");
  CURL *h = easy.get();

  Response resp;
  // Holds pointers to locals of this call and to req; they stay valid because curl_easy_perform
  // blocks until the callbacks are done.
  Transfer t;
  t.req = &req;
  t.resp = &resp;
  t.handle = h;
  t.out = out;
  t.progress = progress;

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps curl from using signals for timeouts, which would not suit transfers running on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Only web addresses, also after a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // curl leaves the progress callback unused while NOPROGRESS is at its default of 1, so it has to
  // be switched off as well.
  if (req.cancelled) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (req.timeout) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));
  } else {
    // Fewer than 1 byte per second over stall_limit seconds counts as a stall, which curl reports
    // as a timeout. A slow transfer that keeps moving may run on.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stall_limit.count()));
  }
  if (req.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, req.user_agent->c_str());

  Slist headers;
  for (const auto &[name, value] : req.headers) {
    TRY_ASSIGN(std::string line, header_line(name, value));
    // Appending to a non-empty list returns the same head. The old pointer is therefore released
    // before reset, which would otherwise free the list that next points to. On failure headers
    // still owns the old list.
    curl_slist *next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return err("out of memory building headers");
    (void)headers.release();
    headers.reset(next);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  Mime mime;
  // A form takes precedence over method handling and body: when it is not empty, req.body is not
  // sent.
  if (!req.form.empty()) {
    mime.reset(curl_mime_init(h));
    for (const auto &p : req.form) {
      curl_mimepart *part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      if (p.file) {
        // Read from the file while sending, never loaded whole.
        CURLcode rc = curl_mime_filedata(part, fs::narrow_path(*p.file).c_str());
        if (rc != CURLE_OK) return err(curl_text(rc, nullptr) + ": " + fs::path_text(*p.file));
      } else {
        curl_mime_data(part, p.data.data(), p.data.size());
      }
      // Set after curl_mime_filedata, which puts the file's own base name in the part; an explicit
      // name replaces it.
      if (p.filename) curl_mime_filename(part, p.filename->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    // MIMEPOST implies POST, and CUSTOMREQUEST changes just the method word while the form is
    // still sent.
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // A POST sets the fields even for an empty body, as curl would otherwise take the data from
    // its read callback. A DELETE without a body gets just the method word.
    if (req.method == "POST" || !req.body.empty()) {
      // The explicit size lets the body contain zero bytes. curl does not copy POSTFIELDS, so
      // req.body must stay unchanged until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    }
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  // A stop requested by on_head or headers_only also arrives as a write error, but counts as
  // success.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stopped_after_headers)) {
    if (rc == CURLE_WRITE_ERROR && t.write_errno) return err(fs::os_error_text(t.write_errno));
    if (rc == CURLE_WRITE_ERROR && t.too_long)
      return err("the reply is longer than " + std::to_string(*req.max_body) + " bytes");
    if (rc == CURLE_ABORTED_BY_CALLBACK) return err("cancelled");
    return err(curl_text(rc, errbuf));
  }

  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  resp.status = code ? code : t.header_status;
  resp.content_length = announced_length(h);
  char *final_url = nullptr;
  // The string belongs to the handle, so it is copied before easy is destroyed.
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) resp.final_url = final_url;
  return resp;
}

} // namespace

// Codes not listed, such as 306 or 425, give nullopt, which status_line turns into a placeholder.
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

// Pads to three digits: 404 gives "404 Not Found" and 7 gives "007 <unknown status code>".
std::string status_line(long status) {
  char code[16];
  std::snprintf(code, sizeof code, "%03ld", status);
  return std::string(code) + " " + reason_phrase(status).value_or("<unknown status code>");
}

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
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

// Leaves the method alone; with the default GET, perform would not send the body, so the caller
// has to choose the method too. The header is appended, not replaced.
void set_json_body(Request &req, std::string json_text) {
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(json_text);
}

Result<Response> send(const Request &req) { return perform(req, nullptr, nullptr); }

// The stream stays the caller's: it is neither closed nor rewound here, even when the transfer
// fails.
Result<Response> download_into(const Request &req, std::FILE *out, const Progress &progress) {
  return perform(req, out, &progress);
}

Result<Response> download(const Request &req, const std::filesystem::path &dest, const Progress &progress) {
  TRY_ASSIGN(fs::UniqueFile out, fs::open_stream(dest, fs::OpenFor::Replace));
  auto r = perform(req, out.get(), &progress);
  // Taken out of its owner so that the result of fclose can be checked: buffered bytes may be
  // written just then and fail, for example on a full disk. An earlier transfer error takes
  // precedence over a close error.
  std::FILE *f = out.release();
  if (std::fclose(f) != 0 && r.ok()) return err(fs::os_error_text(errno));
  return r;
}

} // namespace molvarin::http
