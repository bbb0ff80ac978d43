// Every window test process, and every child it starts (launcher, WebDriver,
// web processes), runs without GTK's accessibility bridge, however the binary
// is started: the bridge keeps a libdbus connection for the life of the
// process, which is no concern of ours and which LeakSanitizer would report.
#include <stdlib.h>

namespace {
const int kAccessibilityBridgeOff = ::setenv("NO_AT_BRIDGE", "1", 1);
} // namespace
