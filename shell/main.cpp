#include <cstring>

#include "headless/headless_host.hpp"

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return molvarin::headless::run_invoke(argc, argv);
  // Until the window host exists, every start is headless.
  return molvarin::headless::run_headless();
}
