// Minisign signatures: Ed25519 over the data ("Ed") or over its BLAKE2b-512
// hash ("ED"), plus the global signature over signature and trusted comment.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace molvarin::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  std::string untrusted_comment; // after "untrusted comment: "
  std::array<unsigned char, 2> algorithm{};
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment; // after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// The base64 key line of a public key file (42 bytes: "Ed", key id, key).
Result<PublicKey> parse_public_key(std::string_view base64_line);
// The text of a signature file: four lines.
Result<Signature> parse_signature(std::string_view text);
// Checks key id, the signature over the data and the global signature.
Status verify(const PublicKey &key, const Signature &sig, std::string_view data);

// Only the key identifier: a signature by another key is refused before any
// data is fetched.
Status check_key_id(const PublicKey &key, const Signature &sig);

// Why verify_file failed.
enum class FileFailure { Unreadable, Refused };
// verify for a file too large to hold: the prehashed form is hashed as the
// file is read; the legacy form signs the whole file. An unreadable file fails
// with the system's text.
Status verify_file(const PublicKey &key, const Signature &sig, const std::filesystem::path &file,
                   FileFailure *failure = nullptr);

} // namespace molvarin::minisign
