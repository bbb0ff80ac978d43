/*
 * Picks a start mode from the first argument and returns that mode's exit code. The two
 * command-line modes return straight from main; otherwise the window module's entry symbol is
 * resolved and called, and its return value becomes the exit code.
 */
#include <cstring>
#include <iostream>

#include "gtk/module_entry.hpp"
#include "headless/headless_host.hpp"
#include "support/system/shared_module.hpp"
#include "support/system/system.hpp"

namespace {

// The window lives in a module beside the executable, loaded only now: the
// command-line starts above never map the window libraries.
int open_window(bool automation) {
  auto dir = molvarin::platform::executable_dir();
  if (!dir) {
    std::cerr << "cannot open the window: the launcher's own folder is unknown\n";
    return 1;
  }
  auto entry = molvarin::platform::load_module_symbol(*dir / molvarin::gtk::kWindowModuleFile,
                                                      molvarin::gtk::kWindowEntrySymbol);
  if (!entry.ok()) {
    std::cerr << "cannot open the window: " << entry.error() << "\n";
    return 1;
  }
  MolvarinWindowOptions options{automation ? 1 : 0};
  // The symbol carries no type, so MolvarinWindowMain has to match the module's real entry
  // signature. The options live on this stack frame and are valid only until the entry returns.
  return reinterpret_cast<MolvarinWindowMain>(*entry)(&options);
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return molvarin::headless::run_invoke(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--headless") == 0) return molvarin::headless::run_headless();
  bool automation = false;
  if (argc >= 2 && std::strcmp(argv[1], "--automation") == 0) {
    automation = true;
  } else if (argc >= 2) {
    std::cerr << "usage: molvarin-launcher [--automation | --headless | invoke <command> [<args-json>]]\n";
    // Wrong usage gives 2, apart from the 1 of a window that could not be opened.
    return 2;
  }
  return open_window(automation);
}
