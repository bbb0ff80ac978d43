// No view of ours saves a file: a download is cancelled as it starts, and a
// response a frame would save instead of show is refused. On the browser page
// such a web address goes to the system's browser, where the player decides.
#pragma once

#include <webkit2/webkit2.h>

namespace molvarin::gtk {

// Every download of the context, whichever view starts it (links with
// `download`, blobs, script).
void refuse_downloads(WebKitWebContext *context);

// Responses that would become downloads (attachments, types the view cannot
// show). With frames_only the main frame's own response is left to the view's
// other policy handler; connect this one first.
void refuse_download_responses(WebKitWebView *view, bool frames_only);

} // namespace molvarin::gtk
