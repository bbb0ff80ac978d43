#include "downloads.hpp"

#include <string>

#include "navigation.hpp"
#include "net/http.hpp"
#include "page_rules.hpp"

namespace molvarin::gtk {
namespace {

// Only where the player asked to see an outside address: the browser page.
void hand_to_browser(WebKitWebView *view, const char *uri) {
  if (!view || !uri || !http::is_web_address(uri)) return;
  const char *shown = webkit_web_view_get_uri(view);
  if (!shown || !is_browser_page(shown)) return;
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  (void)open_with_default_handler(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri);
}

bool would_download(WebKitResponsePolicyDecision *decision) {
  WebKitURIResponse *response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders *headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char *disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  // Checked before the type, because an attachment may well have a type the view could show, such
  // as plain text.
  if (disposition && is_attachment(disposition)) return true;
  return !webkit_response_policy_decision_is_mime_type_supported(decision);
}

gboolean on_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer frames_only) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto *response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  // FALSE leaves the decision to the next handler, while the TRUE at the end stops the signal
  // here.
  if (frames_only && webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  if (!would_download(response)) return FALSE;
  WebKitURIResponse *r = webkit_response_policy_decision_get_response(response);
  // Copied before the decision is ignored, since the string belongs to the response.
  std::string uri = r && webkit_uri_response_get_uri(r) ? webkit_uri_response_get_uri(r) : "";
  webkit_policy_decision_ignore(decision);
  hand_to_browser(view, uri.c_str());
  return TRUE;
}

void on_download_started(WebKitWebContext *, WebKitDownload *download, gpointer) {
  WebKitURIRequest *request = webkit_download_get_request(download);
  std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  webkit_download_cancel(download);
  // A download that no view started has a null view here, and the handover is then skipped.
  hand_to_browser(webkit_download_get_web_view(download), uri.c_str());
}

} // namespace

void refuse_downloads(WebKitWebContext *context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void refuse_download_responses(WebKitWebView *view, bool frames_only) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), frames_only ? GINT_TO_POINTER(1) : nullptr);
}

} // namespace molvarin::gtk
