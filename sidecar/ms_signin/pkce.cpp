#include "ms_signin/pkce.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "support/crypto/hashing.hpp"
#include "support/strings/base64.hpp"

namespace molvarin::signin {

std::string base64url(std::string_view bytes) {
  std::string s = base64::encode(bytes);
  // 32 bytes encode to 44 characters ending in one "=", which leaves 43; 16 bytes lose two and
  // leave 22.
  while (!s.empty() && s.back() == '=')
    s.pop_back();
  for (char &c : s) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return s;
}

std::string random_token(size_t n) {
  std::string bytes(n, '\0');
  // A sign-in with a guessable verifier or state is worse than none.
  if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("no cryptographic random source");
  return base64url(bytes);
}

std::string make_code_verifier() { return random_token(32); }

// Hashes the verifier's text as sent, not the random bytes it was made from.
std::string code_challenge_s256(std::string_view verifier) {
  return base64url(hashing::bytes_digest(verifier, hashing::Algorithm::Sha256));
}

} // namespace molvarin::signin
