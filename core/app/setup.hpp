// The one-time setup step run when the application starts.
#pragma once

#include "registry.hpp"

namespace molvarin::app {

// Builds the shared state of one run around its host (the sidecar manager starts empty).
Context make_context(Host &host);

// Log initialisation, then the sidecar start. Failures go to standard error
// and the launcher keeps running.
void run_setup(Context &ctx);

// The end of a run: the sidecar is shut down (its reader joined) and the
// reaper of started programs is joined.
void shutdown(Context &ctx);

} // namespace molvarin::app
