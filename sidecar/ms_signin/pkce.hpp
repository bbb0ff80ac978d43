// Proof key for the authorization code exchange (S256) and the random values
// of one browser sign-in attempt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace molvarin::signin {

// Unpadded base64url of raw bytes.
std::string base64url(std::string_view bytes);
// Unpadded base64url of n bytes from the system's cryptographic source.
std::string random_token(size_t n);

// 43 characters from 32 random bytes.
std::string make_code_verifier();
// BASE64URL(SHA-256(verifier)).
std::string code_challenge_s256(std::string_view verifier);

} // namespace molvarin::signin
