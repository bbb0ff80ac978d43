// Minisign signatures: Ed25519 over the data ("Ed") or over its BLAKE2b-512
// hash ("ED"), plus the global signature over signature and trusted comment.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "result.hpp"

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

// For data too large to hold: check the key identifier before reading any of
// it, then verify what the signature covers, the data itself or, for the
// prehashed form, its BLAKE2b-512 digest (hashed as the data is read).
Status check_key_id(const PublicKey &key, const Signature &sig);
bool is_prehashed(const Signature &sig);
Status verify_covered(const PublicKey &key, const Signature &sig, std::string_view covered);

} // namespace molvarin::minisign
