// Keeps the main view on our own origin: outside addresses, new windows and
// _blank links go to the system's default handler instead.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "support/result.hpp"

namespace molvarin::gtk {

// http, https, mailto and tel only; anything else is refused.
Status open_with_default_handler(GtkWindow *parent, const std::string &url);
// An existing folder (a relative path from our working folder) in the file manager.
Status open_folder_with_default_handler(GtkWindow *parent, const std::string &path);

void keep_on_own_origin(WebKitWebView *view);

} // namespace molvarin::gtk
