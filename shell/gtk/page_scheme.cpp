/*
 * Answers requests for the page scheme from resources linked into the program. serve asks
 * resolve_page for a file name, using has_file as its test, looks up the bytes and passes them to
 * finish, which builds the response; whatever has no bytes ends as a 404. The scheme must be
 * registered on a context before that context loads a page.
 */
#include "page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "page_rules.hpp"

extern "C" GResource *molvarin_pages_get_resource(void);

namespace molvarin::gtk {
namespace {

// Resource names are this prefix plus the file name, which is why resolve_page returns names
// without a leading slash.
constexpr const char *kPrefix = "/molvarin/pages/";

bool has_file(const std::string &file) {
  gsize size = 0;
  guint32 flags = 0;
  return g_resource_get_info(embedded_pages(), (kPrefix + file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags,
                             nullptr) != FALSE;
}

void finish(WebKitURISchemeRequest *request, int status, const char *reason, GBytes *body, const std::string &mime) {
  // The stream holds its own reference to the bytes, so the caller may drop its reference as soon
  // as finish returns.
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse *response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // As a header too, so fetch() sees it; nosniff keeps the browser to it.
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  // The response takes over the headers, so they are not released here, unlike the response and
  // the stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest *request, gpointer) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  // A null path is served as the root.
  PageAnswer answer = resolve_page(path ? path : "/", has_file);
  if (answer.kind == PageAnswer::File) {
    GBytes *data = g_resource_lookup_data(embedded_pages(), (kPrefix + answer.file).c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // resolve_page names index.html without asking has_file, so the lookup can still come back
    // empty; that case falls through to the 404.
    if (data) {
      finish(request, 200, "OK", data, mime_type_for(answer.file));
      g_bytes_unref(data);
      return;
    }
  }
  static const char kNotFound[] = "Not Found";
  // The size leaves out the terminating zero, which would otherwise be sent as part of the body.
  GBytes *body = g_bytes_new_static(kNotFound, sizeof(kNotFound) - 1);
  finish(request, 404, "Not Found", body, "text/plain");
  g_bytes_unref(body);
}

} // namespace

GResource *embedded_pages() { return molvarin_pages_get_resource(); }

void register_page_scheme(WebKitWebContext *context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve, nullptr, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

} // namespace molvarin::gtk
