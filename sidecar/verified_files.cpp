/*
 * Keeps a map from path to size, modification time and SHA-1, so that an unchanged file need not
 * be hashed again. The constructor fills the map from the record, remember updates it, and save
 * writes it back if it changed. An entry is trusted only while a fresh stat gives the same size
 * and time. mu_ guards the map and dirty_, while stat calls and hashing run outside it.
 */
#include "verified_files.hpp"

#include <sstream>

#include "support/crypto/hashing.hpp"
#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"

namespace molvarin::sidecar_program {

// One line per file: size, mtime in nanoseconds, SHA-1, then the path.
VerifiedFiles::VerifiedFiles(std::filesystem::path record) : record_(std::move(record)) {
  auto text = fs::read_file(record_);
  if (!text.ok()) return;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Seen s;
    std::string path;
    // Lines that do not start with the three fields are skipped, so a damaged record costs only a
    // new hash of the files concerned.
    if (!(fields >> s.size >> s.mtime_ns >> s.sha1)) continue;
    // Drops the single space after the SHA-1; getline then takes the rest, so a path with spaces
    // stays whole.
    fields.get();
    std::getline(fields, path);
    if (!path.empty() && s.sha1.size() == 40) seen_[path] = s;
  }
}

std::optional<VerifiedFiles::Seen> VerifiedFiles::stat_now(const std::filesystem::path &file) {
  auto stamp = fs::regular_file_stamp(file);
  if (!stamp) return std::nullopt;
  Seen s;
  s.size = stamp->size;
  s.mtime_ns = stamp->mtime_ns;
  return s;
}

bool VerifiedFiles::still_valid(const std::filesystem::path &file, const std::string &sha1,
                                std::optional<uint64_t> size) const {
  auto now = stat_now(file);
  if (!now || (size && now->size != *size)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = seen_.find(fs::narrow_path(file));
  return it != seen_.end() && it->second.size == now->size && it->second.mtime_ns == now->mtime_ns &&
         it->second.sha1 == sha1;
}

Result<std::string> VerifiedFiles::digest(const std::filesystem::path &file) {
  // The lock ends with this block. remember takes mu_ itself, and a std::mutex must not be locked
  // twice by one thread.
  if (auto now = stat_now(file)) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = seen_.find(fs::narrow_path(file));
    if (it != seen_.end() && it->second.size == now->size && it->second.mtime_ns == now->mtime_ns)
      return it->second.sha1;
  }
  TRY_ASSIGN(std::string sha1, hashing::file_hex(file, hashing::Algorithm::Sha1));
  remember(file, sha1);
  return sha1;
}

void VerifiedFiles::remember(const std::filesystem::path &file, const std::string &sha1) {
  auto now = stat_now(file);
  std::lock_guard<std::mutex> lock(mu_);
  if (!now) {
    // A file that cannot be stat'ed loses its entry; dirty_ is raised only if there was one, and
    // an earlier change stays marked.
    dirty_ = seen_.erase(fs::narrow_path(file)) > 0 || dirty_;
    return;
  }
  now->sha1 = sha1;
  seen_[fs::narrow_path(file)] = *now;
  dirty_ = true;
}

Status VerifiedFiles::save() {
  std::string out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!dirty_) return {};
    for (const auto &[path, s] : seen_)
      out += std::to_string(s.size) + " " + std::to_string(s.mtime_ns) + " " + s.sha1 + " " + path + "\n";
    dirty_ = false;
  }
  TRY_STATUS(fs::create_dirs(record_.parent_path()));
  return fs::write_file_atomic(record_, out);
}

} // namespace molvarin::sidecar_program
