// A folder read back as relative path -> contents, for comparing whole trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "testing/temp_env.hpp"

namespace molvarin::testing {

// A relative path as UTF-8 text with '/' between its parts (on Linux its bytes
// unchanged), and back: a narrow string is the C runtime's code page on Windows.
inline std::string utf8_text(const std::filesystem::path &p) {
  std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}
inline std::filesystem::path utf8_path(const std::string &text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Every regular file below root: relative path to its bytes.
inline std::map<std::string, std::string> files_below(const std::filesystem::path &root) {
  std::map<std::string, std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[utf8_text(e.path().lexically_relative(root))] = read_text(e.path());
  return out;
}

// Files and folders below root ("<dir>" for a folder); empty when root is absent.
inline std::map<std::string, std::string> tree_with_folders(const std::filesystem::path &root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out[utf8_text(fs::relative(it->path(), root))] = it->is_directory() ? "<dir>" : read_text(it->path());
  return out;
}

} // namespace molvarin::testing
