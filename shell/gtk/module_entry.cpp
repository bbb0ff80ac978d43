#include "module_entry.hpp"

#include <exception>
#include <iostream>
#include <type_traits>

#include "gtk_application.hpp"

extern "C" __attribute__((visibility("default"))) int molvarin_window_main(const MolvarinWindowOptions *options) {
  molvarin::gtk::WindowOptions window;
  // Null options mean no automation.
  window.automation = options && options->automation != 0;
  // Nothing may unwind through the C entry into the executable.
  try {
    return molvarin::gtk::run_window(window);
  } catch (const std::exception &e) {
    std::cerr << "cannot open the window: " << e.what() << "\n";
    return 1;
  }
}

// Stops the build if the function and the pointer type the executable casts to drift apart; a
// lookup by name could not notice.
static_assert(std::is_same_v<decltype(&molvarin_window_main), MolvarinWindowMain>);
