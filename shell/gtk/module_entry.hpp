// The window module's one entry point: the executable loads the module only
// when a window is opened, so the command-line starts map no GTK or WebKit.
// Plain C types, as the entry is found by name with dlsym.
#pragma once

extern "C" {

struct MolvarinWindowOptions {
  int automation; // non-zero: drivable by WebKitWebDriver
};

// Runs the window until the application exits; returns the exit code.
using MolvarinWindowMain = int (*)(const MolvarinWindowOptions *options);
}

namespace molvarin::gtk {

// File name of the module beside the executable, and its entry's symbol.
inline constexpr const char *kWindowModuleFile = "molvarin-window.so";
inline constexpr const char *kWindowEntrySymbol = "molvarin_window_main";

} // namespace molvarin::gtk
