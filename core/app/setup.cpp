#include "setup.hpp"

#include <iostream>

#include "store/log.hpp"

namespace molvarin::app {

Context make_context(Host &host) { return Context{host, nullptr}; }

void run_setup(Context &ctx) {
  if (auto s = store::init_launcher_log(); !s.ok())
    std::cerr << "Failed to initialize launcher logs: " << s.error() << "\n" << std::flush;
}

} // namespace molvarin::app
