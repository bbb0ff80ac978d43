// A folder read back as relative path -> contents, for comparing whole trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "testing/temp_env.hpp"

namespace molvarin::testing {

// Every regular file below root: relative path to its bytes.
inline std::map<std::string, std::string> files_below(const std::filesystem::path &root) {
  std::map<std::string, std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).string()] = read_text(e.path());
  return out;
}

// Files and folders below root ("<dir>" for a folder); empty when root is absent.
inline std::map<std::string, std::string> tree_with_folders(const std::filesystem::path &root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out[fs::relative(it->path(), root).generic_string()] = it->is_directory() ? "<dir>" : read_text(it->path());
  return out;
}

} // namespace molvarin::testing
