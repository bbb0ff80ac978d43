/*
 * Computes SHA-1 or SHA-256 digests through OpenSSL's EVP interface and returns them as lowercase
 * hex. Memory and file input follow the same path: a context is initialised, fed the bytes, then
 * finished and encoded. The context and the descriptor are held by owners that release them on
 * every return.
 */
#include "hashing.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fs.hpp"
#include "unique_fd.hpp"

namespace molvarin::hashing {

namespace {

// Any value other than Sha1 selects SHA-256.
const EVP_MD *md_of(Algorithm alg) { return alg == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256(); }

struct CtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// Ends the digest, so ctx takes no more data afterwards unless it is initialised again. len is the
// digest's real size, e.g. 20 bytes for SHA-1, giving 40 characters.
std::string finish(EVP_MD_CTX *ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, out, &len);
  return to_hex(std::string_view(reinterpret_cast<const char *>(out), len));
}

} // namespace

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  // The unsigned type keeps the table index in 0 to 15: byte 0xAF gives "af", while a negative
  // char would index before the table.
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 0xF]);
  }
  return s;
}

std::string bytes_hex(std::string_view bytes, Algorithm alg) {
  Ctx ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), md_of(alg), nullptr);
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  return finish(ctx.get());
}

Result<std::string> file_hex(const std::filesystem::path &path, Algorithm alg) {
  fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return err("Failed to open file for hash: " + fs::os_error_text(errno));
  int fd = file.get();
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md_of(alg), nullptr) != 1)
    return err("Failed to read file for hash: digest unavailable");
  // Reading in 64 KiB pieces keeps memory use constant whatever the file size; the digest does not
  // depend on where the pieces are split.
  std::string buf(64 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err("Failed to read file for hash: " + fs::os_error_text(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  return finish(ctx.get());
}

} // namespace molvarin::hashing
