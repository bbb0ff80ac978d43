// Serves the embedded page set on our own origin.
#pragma once

#include <webkit2/webkit2.h>

namespace molvarin::gtk {

// The compressed page set compiled into the executable.
GResource *embedded_pages();

// Registers the scheme on the context (before its first load) and marks it
// secure and CORS-enabled (Vite's module scripts are loaded in CORS mode).
void register_page_scheme(WebKitWebContext *context);

} // namespace molvarin::gtk
