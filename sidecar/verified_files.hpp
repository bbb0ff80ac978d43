// Files already checked: their size, modification time and SHA-1, so a warm
// start needs only a stat per file instead of hashing it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace molvarin::sidecar_program {

class VerifiedFiles {
public:
  // record: the file that keeps the list between runs (missing is fine).
  explicit VerifiedFiles(std::filesystem::path record);

  // True when the file is as it was when checked against sha1 (and size when given).
  bool still_valid(const std::filesystem::path &file, const std::string &sha1, std::optional<uint64_t> size) const;
  // The SHA-1 of the file, from the record when unchanged, else hashed (and remembered).
  Result<std::string> digest(const std::filesystem::path &file);
  void remember(const std::filesystem::path &file, const std::string &sha1);
  Status save();

private:
  struct Seen {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    std::string sha1;
  };
  static std::optional<Seen> stat_now(const std::filesystem::path &file);
  std::filesystem::path record_;
  mutable std::mutex mu_;
  std::map<std::string, Seen> seen_;
  bool dirty_ = false;
};

} // namespace molvarin::sidecar_program
