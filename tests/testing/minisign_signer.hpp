// A minisign key pair made in the test: signs data the way `minisign -S` does,
// legacy ("Ed") or prehashed ("ED").
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>

#include "support/strings/base64.hpp"

namespace molvarin::testing {

// Makes one Ed25519 key pair per object and writes minisign text with it: a public key line and a
// four-line signature. Both payloads start with a two-byte algorithm tag and the 8-byte key id, by
// which a verifier pairs them. sign() uses raw_sign() twice, first over the data or its digest,
// then over that signature joined with the trusted comment.
class MinisignSigner {
public:
  enum class Algorithm { Legacy, Prehashed };

  MinisignSigner() {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1)
      throw std::runtime_error("Ed25519 keygen failed");
    EVP_PKEY_CTX_free(ctx);
    key_id_.resize(8);
    RAND_bytes(reinterpret_cast<unsigned char *>(key_id_.data()), 8);
  }
  ~MinisignSigner() { EVP_PKEY_free(key_); }
  MinisignSigner(const MinisignSigner &) = delete;
  MinisignSigner &operator=(const MinisignSigner &) = delete;

  // The base64 line of the public key file.
  std::string public_key_line() const {
    // The payload is 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters without padding.
    std::string raw(32, '\0');
    size_t len = 32;
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char *>(raw.data()), &len);
    return base64::encode("Ed" + key_id_ + raw);
  }

  // The four-line signature file text.
  std::string sign(const std::string &data, Algorithm alg = Algorithm::Prehashed,
                   const std::string &trusted_comment = "timestamp:1700000000\tfile:setup",
                   const std::string *key_id_override = nullptr) const {
    std::string message = data;
    // Prehashed signs the 64-byte BLAKE2b digest in place of the data, however long the data is.
    if (alg == Algorithm::Prehashed) {
      unsigned char h[64];
      unsigned int hl = 0;
      EVP_Digest(data.data(), data.size(), h, &hl, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char *>(h), hl);
    }
    std::string sig = raw_sign(message);
    // An override changes only the id written out; the signature still comes from key_.
    std::string id = key_id_override ? *key_id_override : key_id_;
    std::string line2 = base64::encode(std::string(alg == Algorithm::Prehashed ? "ED" : "Ed") + id + sig);
    // Covers the 64 raw signature bytes and the bare comment text, without its "trusted comment: "
    // prefix.
    std::string global = raw_sign(sig + trusted_comment);
    return "untrusted comment: signature from test key\n" + line2 + "\ntrusted comment: " + trusted_comment + "\n" +
           base64::encode(global) + "\n";
  }

private:
  std::string raw_sign(const std::string &msg) const {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    std::string sig(64, '\0');
    size_t len = 64;
    // Ed25519 hashes internally, so the digest argument is null and the message goes in one call.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(msg.data()), msg.size()) != 1)
      throw std::runtime_error("Ed25519 sign failed");
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  EVP_PKEY *key_ = nullptr;
  std::string key_id_;
};

} // namespace molvarin::testing
