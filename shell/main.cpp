#include <cstring>
#include <iostream>

#include "gtk/app.hpp"
#include "headless/headless_host.hpp"

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return molvarin::headless::run_invoke(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--headless") == 0) return molvarin::headless::run_headless();
  molvarin::gtk::WindowOptions options;
  if (argc >= 2 && std::strcmp(argv[1], "--automation") == 0) {
    options.automation = true;
  } else if (argc >= 2) {
    std::cerr << "usage: molvarin-launcher [--automation | --headless | invoke <command> [<args-json>]]\n";
    return 2;
  }
  return molvarin::gtk::run_window(options);
}
