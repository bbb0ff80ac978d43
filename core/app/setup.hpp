// The one-time setup step run when the application starts.
#pragma once

#include "registry.hpp"

namespace molvarin::app {

// Builds the shared state of one run around its host (the sidecar manager starts empty).
Context make_context(Host &host);

// Log initialisation, then the sidecar start. Failures go to standard error
// and the launcher keeps running.
void run_setup(Context &ctx);

} // namespace molvarin::app
