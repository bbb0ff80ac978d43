#include "shared_module.hpp"

#include <dlfcn.h>

namespace molvarin::platform {
namespace {

// dlerror's text is kept per thread until the next dl call replaces it.
std::string last_dl_error(const char *fallback) {
  const char *text = ::dlerror();
  return text ? text : fallback;
}

} // namespace

Result<void *> load_module_symbol(const std::filesystem::path &module, const char *symbol) {
  // A relative name would be looked up on the library search path, never the file meant.
  if (!module.is_absolute()) return err(module.string() + ": not an absolute path");
  (void)::dlerror();
  void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return err(last_dl_error("cannot load the module"));
  (void)::dlerror();
  void *address = ::dlsym(handle, symbol);
  if (!address) {
    std::string text = last_dl_error("symbol not found");
    ::dlclose(handle);
    return err(text);
  }
  // Never closed: the module's code runs until the process ends.
  return address;
}

} // namespace molvarin::platform
