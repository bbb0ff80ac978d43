/*
 * Checks the digest functions and the decoding of older text encodings into UTF-8. Published
 * digests of "abc" anchor bytes_hex, which then serves as the reference for the piecewise Digest
 * and for file_hex. The decoding test runs a table of byte strings through to_utf8 and then checks
 * input that stops partway through a character.
 */
#include <gtest/gtest.h>

#include "support/crypto/hashing.hpp"
#include "support/strings/encoding.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

TEST(Hashing, KnownDigests) {
  // With no algorithm named the digest is SHA-256, 64 hex digits long; SHA-1 gives 40.
  EXPECT_EQ(hashing::bytes_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hashing::bytes_hex("abc", hashing::Algorithm::Sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Fed in pieces, the digest is that of the whole; after a result it starts again.
TEST(Hashing, DigestFedInPieces) {
  struct Case {
    hashing::Algorithm alg;
    const char *hex_of_abc;
  } cases[] = {
      {hashing::Algorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {hashing::Algorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto &c : cases) {
    hashing::Digest d(c.alg);
    d.update("a");
    // An empty piece must not change the digest.
    d.update("");
    d.update("bc");
    EXPECT_EQ(d.hex(), c.hex_of_abc);
    d.update("abc");
    EXPECT_EQ(d.hex(), c.hex_of_abc);
    // The previous hex() started the digest afresh and nothing was fed since, so the result is
    // that of empty input.
    EXPECT_EQ(d.hex(), hashing::bytes_hex("", c.alg));
  }
}

class HashFile : public TempAppData {};

TEST_F(HashFile, HashesFilesLargerThanOneBlock) {
  // The three extra bytes keep the size from being a multiple of any usual block size, so the last
  // read is a partial one.
  std::string data(200 * 1024 + 3, 'q');
  write_text(tmp() / "f", data);
  auto h = hashing::file_hex(tmp() / "f");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, hashing::bytes_hex(data));
  auto missing = hashing::file_hex(tmp() / "none");
  EXPECT_EQ(missing.error(), "Failed to open file for hash: No such file or directory (os error 2)");
  auto dir = hashing::file_hex(tmp());
  // Windows refuses to open a folder as a file; Linux opens it and refuses the read.
#ifdef _WIN32
  EXPECT_EQ(dir.error(), "Failed to open file for hash: Permission denied (os error 13)");
#else
  EXPECT_EQ(dir.error(), "Failed to read file for hash: Is a directory (os error 21)");
#endif
}

TEST(Encoding, DecodesTable) {
  // The UTF-16 rows give their length explicitly, because a string built from a bare literal would
  // stop at the first zero byte. The row with four bytes for one character is a surrogate pair,
  // which must join into a single four-byte UTF-8 sequence.
  struct Case {
    std::string in;
    encoding::Charset cs;
    std::string out;
  };
  std::vector<Case> cases = {
      {"\x83\x65\x83\x58\x83\x67", encoding::Charset::Cp932, "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"}, // テスト
      {"a\\b", encoding::Charset::Cp932, "a\\b"},
      {"\x95\x5c", encoding::Charset::Cp932, "\xe8\xa1\xa8"}, // 表: second byte 0x5C is not a separator
      {"\x87\x40", encoding::Charset::Cp932, "\xe2\x91\xa0"}, // NEC extension ①
      {std::string("a\0b\0", 4), encoding::Charset::Utf16Le, "ab"},
      {std::string("\0a\0b", 4), encoding::Charset::Utf16Be, "ab"},
      {std::string("\x3d\xd8\x00\xde", 4), encoding::Charset::Utf16Le, "\xf0\x9f\x98\x80"},
      {"\x82", encoding::Charset::Cp437, "\xc3\xa9"},
  };
  for (const auto &c : cases) {
    auto r = encoding::to_utf8(c.in, c.cs);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // A lead byte with nothing after it is an error, not a replacement character. The same goes for
  // the single byte below, which is half a UTF-16 unit.
  EXPECT_EQ(encoding::to_utf8("\x83", encoding::Charset::Cp932).error(), "Invalid Shift_JIS text");
  EXPECT_EQ(encoding::to_utf8("a", encoding::Charset::Utf16Le).error(), "Invalid UTF-16LE text");
}

} // namespace
} // namespace molvarin::testing
