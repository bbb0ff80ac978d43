#include "shared_module.hpp"
#include "win32.hpp"

namespace molvarin::platform {

Result<void *> load_module_symbol(const std::filesystem::path &module, const char *symbol) {
  if (!module.is_absolute()) return err(win32::utf8(module.wstring()) + ": not an absolute path");
  // Its own dependencies from its folder and the system's, never the current folder.
  HMODULE handle =
      ::LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!handle) return err(win32::last_error_text());
  void *address = reinterpret_cast<void *>(::GetProcAddress(handle, symbol));
  if (!address) {
    std::string text = win32::last_error_text();
    ::FreeLibrary(handle);
    return err(text);
  }
  // Never freed: the module's code runs until the process ends.
  return address;
}

} // namespace molvarin::platform
