/*
 * Parses minisign public keys and signature files and checks their Ed25519 signatures with
 * OpenSSL. Both verify and verify_file compare key IDs first, then choose the covered bytes (the
 * data itself, or its BLAKE2b-512 digest for the prehashed form) and hand them to verify_covered.
 * That checks two signatures: one over the covered bytes, one over the first signature joined with
 * the trusted comment. The parsers settle lengths and algorithm letters beforehand, and the
 * verifying code relies on that.
 */
#include "minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hashing.hpp"
#include "support/files/fs.hpp"
#include "support/strings/base64.hpp"
#include "support/strings/text.hpp"

namespace molvarin::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct CtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct KeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};

// sig must point to 64 bytes. A key OpenSSL rejects, a failed setup and a wrong signature all come
// back as false.
bool ed25519_verify(const PublicKey &key, const unsigned char *sig, std::string_view msg) {
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; even the prehashed form
  // passes its 64-byte digest here as an ordinary message.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char *>(msg.data()), msg.size()) == 1;
}

// Looking at the second letter is enough, since parse_signature lets only "Ed" and "ED" through.
bool is_prehashed(const Signature &sig) { return sig.algorithm[1] == 'D'; }

// As minisign prints a key ID: hexadecimal, the stored little-endian bytes read as a number.
std::string key_id_text(const std::array<unsigned char, 8> &id) {
  static const char *const kHex = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first: stored bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 0xF];
  }
  return out;
}

// The signature over what it covers and the global signature; the key
// identifier is checked by the caller.
Status verify_covered(const PublicKey &key, const Signature &sig, std::string_view covered) {
  if (!ed25519_verify(key, sig.signature.data(), covered))
    return err("the signature does not match the file (it was altered, or it is not the file that was signed)");
  // The signed message is the 64 raw signature bytes followed directly by the comment text,
  // without its "trusted comment: " prefix or line ending. This ties the comment to this one
  // signature.
  std::string global(reinterpret_cast<const char *>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (!ed25519_verify(key, sig.global_signature.data(), global))
    return err("the signature's trusted comment was altered (global signature does not match)");
  return {};
}

// Splits off one line (LF or CRLF); false at the end of the text.
bool next_line(std::string_view &rest, std::string_view &line) {
  // A final line break adds no extra line: "a\r\nb\n" gives "a", then "b", then false. A blank
  // line in the middle still counts and comes back empty with true.
  if (rest.empty()) return false;
  size_t nl = rest.find('\n');
  line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

constexpr std::string_view kBlanks = " \t";

} // namespace

Result<PublicKey> parse_public_key(std::string_view base64_line) {
  auto bin = base64::decode(text::trim_ascii(base64_line, kBlanks));
  if (!bin.ok()) return err("Invalid encoding in public key: " + bin.error());
  // 42 bytes are 2 for the algorithm, 8 for the key ID and 32 for the key; the fixed offsets 2 and
  // 10 below depend on this check.
  if (bin->size() != 42) return err("Invalid public key length");
  if (bin->compare(0, 2, "Ed") != 0) return err("Unsupported public key algorithm");
  PublicKey k;
  std::memcpy(k.key_id.data(), bin->data() + 2, 8);
  std::memcpy(k.key.data(), bin->data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  std::string_view rest = text, untrusted, sig_line, trusted, global_line;
  // Lines after the fourth are ignored.
  if (!next_line(rest, untrusted) || !next_line(rest, sig_line) || !next_line(rest, trusted) ||
      !next_line(rest, global_line)) {
    size_t lines = 0;
    // Counts again from the start of text, because rest has already been consumed by the failed
    // attempt.
    for (std::string_view r = text, l; next_line(r, l);)
      lines++;
    return err("not a minisign signature file: it has " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
               ", a signature file has four (untrusted comment, signature, trusted comment, global signature)");
  }
  if (untrusted.substr(0, kUntrusted.size()) != kUntrusted)
    return err("Untrusted comment must start with \"untrusted comment: \"");
  if (trusted.substr(0, kTrusted.size()) != kTrusted)
    return err("Trusted comment must start with \"trusted comment: \"");
  auto bin = base64::decode(text::trim_ascii(sig_line, kBlanks));
  if (!bin.ok()) return err("Invalid encoding in signature: " + bin.error());
  // 74 bytes are 2 for the algorithm, 8 for the key ID and 64 for the signature.
  if (bin->size() != 74) return err("Invalid signature length");
  auto global = base64::decode(text::trim_ascii(global_line, kBlanks));
  if (!global.ok()) return err("Invalid encoding in global signature: " + global.error());
  if (global->size() != 64) return err("Invalid global signature length");
  Signature s;
  s.untrusted_comment = std::string(untrusted.substr(kUntrusted.size()));
  std::memcpy(s.algorithm.data(), bin->data(), 2);
  std::memcpy(s.key_id.data(), bin->data() + 2, 8);
  std::memcpy(s.signature.data(), bin->data() + 10, 64);
  // Kept untrimmed, unlike the base64 lines: the global signature covers these exact bytes, so
  // dropping even a trailing blank would make it fail.
  s.trusted_comment = std::string(trusted.substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  if (s.algorithm[0] != 'E' || (s.algorithm[1] != 'd' && s.algorithm[1] != 'D'))
    return err("Unsupported signature algorithm");
  return s;
}

Status check_key_id(const PublicKey &key, const Signature &sig) {
  if (key.key_id != sig.key_id)
    return err("signed with another key (key ID " + key_id_text(sig.key_id) + ", the trusted key is " +
               key_id_text(key.key_id) + ")");
  return {};
}

Status verify(const PublicKey &key, const Signature &sig, std::string_view data) {
  TRY_STATUS(check_key_id(key, sig));
  if (!is_prehashed(sig)) return verify_covered(key, sig, data);
  return verify_covered(key, sig, hashing::bytes_digest(data, hashing::Algorithm::Blake2b512));
}

Status verify_file(const PublicKey &key, const Signature &sig, const std::filesystem::path &file,
                   FileFailure *failure) {
  // Records the reason only if the caller asked for it; on success *failure is left untouched.
  auto fail = [failure](FileFailure why, Error e) {
    if (failure) *failure = why;
    return e;
  };
  // Comparing IDs before opening the file spares reading a large one that another key signed.
  if (auto k = check_key_id(key, sig); !k.ok()) return fail(FileFailure::Refused, k.take_error());
  // For the prehashed form covered is a 64-byte digest, so memory use stays small; the legacy form
  // holds the whole file.
  auto covered = is_prehashed(sig) ? hashing::file_digest(file, hashing::Algorithm::Blake2b512) : fs::read_file(file);
  if (!covered.ok()) return fail(FileFailure::Unreadable, covered.take_error());
  if (auto v = verify_covered(key, sig, *covered); !v.ok()) return fail(FileFailure::Refused, v.take_error());
  return {};
}

} // namespace molvarin::minisign
