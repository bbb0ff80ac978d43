// Digests over files and bytes, written as lower-case hexadecimal.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::hashing {

enum class Algorithm { Sha1, Sha256, Blake2b512 };

// A digest fed piece by piece (bytes as they arrive from the network).
class Digest {
public:
  explicit Digest(Algorithm alg = Algorithm::Sha256);
  ~Digest();
  Digest(Digest &&) noexcept;
  Digest &operator=(Digest &&) noexcept;
  void update(std::string_view bytes);
  // The digest of everything so far; the next update starts a new one.
  std::string raw();
  std::string hex();

private:
  struct State;
  Algorithm alg_;
  std::unique_ptr<State> state_;
};

// Reads the file in 64 KiB blocks. Errors: "Failed to open file for hash: {e}"
// or "Failed to read file for hash: {e}".
Result<std::string> file_hex(const std::filesystem::path &path, Algorithm alg = Algorithm::Sha256);
// The raw digest, reading the file in 64 KiB blocks; errors are the system's text.
Result<std::string> file_digest(const std::filesystem::path &path, Algorithm alg);
// The raw digest of bytes in memory.
std::string bytes_digest(std::string_view bytes, Algorithm alg);
std::string bytes_hex(std::string_view bytes, Algorithm alg = Algorithm::Sha256);
std::string to_hex(std::string_view bytes);

} // namespace molvarin::hashing
