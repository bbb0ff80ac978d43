/*
 * Checks and normalises an address with libcurl's URL parser and builds the request for the window
 * that shows it. The request builder copies the address as given, so a caller has to parse it
 * first.
 */
#include "app/auth_window.hpp"

#include <curl/curl.h>

#include <memory>

namespace molvarin::app {

namespace {

struct UrlDeleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

} // namespace

Result<std::string> parse_absolute_url(const std::string &url) {
  std::unique_ptr<CURLU, UrlDeleter> h(curl_url());
  if (!h) return err("out of memory");
  // No default or guessed scheme: an address without one is relative and refused.
  if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return err(curl_url_strerror(rc));
  char *out = nullptr;
  if (CURLUcode rc = curl_url_get(h.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK) return err(curl_url_strerror(rc));
  // libcurl allocates this text separately from the handle, so it is copied and then released with
  // curl_free; the deleter frees only the handle.
  std::string normalised(out);
  curl_free(out);
  return normalised;
}

WindowRequest auth_window_request(const std::string &url, bool mobile_mode, std::optional<std::string> parent) {
  WindowRequest r;
  r.label = kAuthWindowLabel;
  r.url = url;
  r.title = mobile_mode ? "Web App Authentication" : "Microsoft Authentication";
  r.width = mobile_mode ? 500 : 800;
  r.height = mobile_mode ? 800 : 600;
  r.parent = std::move(parent);
  return r;
}

} // namespace molvarin::app
