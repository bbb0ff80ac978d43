/*
 * Computes SHA-1, SHA-256 and BLAKE2b-512 digests through OpenSSL's EVP interface, over a file, a
 * byte string or pieces fed one at a time. Each path picks the algorithm with md_of, feeds a
 * context and ends in finish_raw, which returns raw bytes; the hex variants pass those through
 * to_hex. Both public file functions go through digest_file and differ in error prefixes and
 * output form.
 */
#include "hashing.hpp"

#include <openssl/evp.h>

#include <memory>

#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/files/unique_fd.hpp"

namespace molvarin::hashing {

namespace {

const EVP_MD *md_of(Algorithm alg) {
  switch (alg) {
  case Algorithm::Sha1:
    return EVP_sha1();
  case Algorithm::Blake2b512:
    return EVP_blake2b512();
  case Algorithm::Sha256:
    break;
  }
  return EVP_sha256();
}

struct CtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// OpenSSL sets len to the real digest length (20 bytes for SHA-1, 32 for SHA-256, 64 for
// BLAKE2b-512). The string is built with that length because a digest may contain zero bytes.
std::string finish_raw(EVP_MD_CTX *ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, out, &len);
  return std::string(reinterpret_cast<const char *>(out), len);
}

Result<std::string> digest_file(const std::filesystem::path &path, Algorithm alg, const std::string &open_prefix,
                                const std::string &read_prefix) {
  auto file = fs::open_file(path, fs::OpenFor::Read);
  if (!file.ok()) return err(open_prefix + file.error());
  int fd = file->get();
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md_of(alg), nullptr) != 1) return err(read_prefix + "digest unavailable");
  std::string buf(64 * 1024, '\0');
  for (;;) {
    auto n = fs::read_some(fd, buf.data(), buf.size());
    if (!n.ok()) return err(read_prefix + n.error());
    // Zero bytes means end of file, so an empty file yields the digest of no input, not an error.
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), *n);
  }
  return finish_raw(ctx.get());
}

} // namespace

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  // unsigned char keeps the table index non-negative: 0xAF gives 10 and 15, hence "af".
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 0xF]);
  }
  return s;
}

std::string bytes_digest(std::string_view bytes, Algorithm alg) {
  Ctx ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), md_of(alg), nullptr);
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  return finish_raw(ctx.get());
}

std::string bytes_hex(std::string_view bytes, Algorithm alg) { return to_hex(bytes_digest(bytes, alg)); }

Result<std::string> file_hex(const std::filesystem::path &path, Algorithm alg) {
  TRY_ASSIGN(std::string raw,
             digest_file(path, alg, "Failed to open file for hash: ", "Failed to read file for hash: "));
  return to_hex(raw);
}

Result<std::string> file_digest(const std::filesystem::path &path, Algorithm alg) {
  return digest_file(path, alg, "", "");
}

struct Digest::State {
  Ctx ctx{EVP_MD_CTX_new()};
  bool started = false;
};

Digest::Digest(Algorithm alg) : alg_(alg), state_(std::make_unique<State>()) {}
Digest::~Digest() = default;
Digest::Digest(Digest &&) noexcept = default;
Digest &Digest::operator=(Digest &&) noexcept = default;

void Digest::update(std::string_view bytes) {
  // The context is initialised on the first update after construction or after raw(), which lets
  // one object produce several digests in turn.
  if (!state_->started) {
    EVP_DigestInit_ex(state_->ctx.get(), md_of(alg_), nullptr);
    state_->started = true;
  }
  EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

std::string Digest::raw() {
  // With nothing fed, an empty update initialises the context, so the result is the digest of
  // empty input.
  if (!state_->started) update({});
  state_->started = false;
  return finish_raw(state_->ctx.get());
}

std::string Digest::hex() { return to_hex(raw()); }

} // namespace molvarin::hashing
