/*
 * Tests the strict and the blank-tolerant base64 decoders, then signature checking from text to
 * verdict. The minisign tests pass a key line, a signature text and the signed bytes through one
 * helper that parses both and then verifies, so an error from any stage comes back the same way.
 * The signatures come from a signer object, from stored files and, outside Windows, from the
 * minisign program when it can be run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/crypto/minisign.hpp"
#include "support/strings/base64.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::minisign {
namespace {

using testing::MinisignSigner;
using Alg = MinisignSigner::Algorithm;

// A key or signature that fails to parse ends the check before verify runs, so a failed result
// alone does not say which stage refused. Tests that care compare the error text.
Status check(const std::string &key_line, const std::string &sig_text, const std::string &data) {
  TRY_ASSIGN(PublicKey key, parse_public_key(key_line));
  TRY_ASSIGN(Signature sig, parse_signature(sig_text));
  return verify(key, sig, data);
}

TEST(Base64, StrictStandardAlphabet) {
  EXPECT_EQ(*base64::decode("aGk="), "hi");
  // Covers the last two letters of the alphabet: + is 62 and ends the group for "hi>", while /w==
  // is one byte, 0xFF.
  EXPECT_EQ(*base64::decode("aGk+/w=="), std::string("hi>\xFF", 4));
  EXPECT_EQ(*base64::decode(""), "");
  // aGl= has the right shape, but l is 37, binary 100101, and its last two bits belong to no
  // decoded byte. In aGk= the k is 36, 100100, which leaves zeros there.
  for (const char *bad : {"aGk", "aG k=", "aGk_", "a===", "aG=k", "aGl=", "aGk=\n", "=aGk"})
    EXPECT_FALSE(base64::decode(bad).ok()) << bad;
}

TEST(Base64, BlanksAnywhereCanBeIgnored) {
  EXPECT_EQ(*base64::decode_ignoring_blanks("aG k=\n"), "hi");
  EXPECT_EQ(*base64::decode_ignoring_blanks("aGk+\r\n/w==\r\n"), std::string("hi>\xFF", 4));
  EXPECT_EQ(*base64::decode_ignoring_blanks(" \t\n"), "");
  // Dropping blanks must not loosen the other rules: "a= ==" becomes "a===" and "aG=\nk" becomes
  // "aG=k", both still refused. The vertical tab, \x0B, does not count as a blank.
  for (const char *bad : {"aGk", "aG\x0Bk=", "aGk_", "a= ==", "aG=\nk"})
    EXPECT_FALSE(base64::decode_ignoring_blanks(bad).ok()) << bad;
}

TEST(Minisign, VerifiesBothAlgorithmsAndRefusesEveryChange) {
  MinisignSigner signer;
  std::string data = "installer bytes \x01\x02";
  for (Alg alg : {Alg::Legacy, Alg::Prehashed}) {
    std::string sig = signer.sign(data, alg);
    EXPECT_TRUE(check(signer.public_key_line(), sig, data).ok());

    auto changed = check(signer.public_key_line(), sig, data + "x");
    EXPECT_EQ(changed.error(),
              "the signature does not match the file (it was altered, or it is not the file that was signed)");

    std::string forged = sig;
    // The data and its own signature stay as they were, so only the global signature, which also
    // covers the trusted comment, can reveal this change. The signer's default comment must
    // contain "file:setup", or replace throws.
    forged.replace(forged.find("file:setup"), 10, "file:other");
    EXPECT_EQ(check(signer.public_key_line(), forged, data).error(),
              "the signature's trusted comment was altered (global signature does not match)");

    std::string other_id = "ABCDEFGH";
    // The key ID as minisign shows it: the eight bytes read as a little-endian number.
    auto other = check(signer.public_key_line(), signer.sign(data, alg, "c", &other_id), data);
    // A is 0x41 and comes first, so it is the lowest byte and is printed last; H, 0x48, leads.
    // Calling rfind with position 0 tests for a prefix.
    EXPECT_EQ(other.error().rfind("signed with another key (key ID 4847464544434241, the trusted key is ", 0), 0u)
        << other.error();
  }
  MinisignSigner stranger;
  auto foreign = check(stranger.public_key_line(), signer.sign(data), data);
  EXPECT_EQ(foreign.error().rfind("signed with another key (key ID ", 0), 0u) << foreign.error();
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
  MinisignSigner signer;
  std::string sig = signer.sign("x");
  // RWQ= decodes to just the two letters "Ed": the algorithm mark without a key ID or key.
  EXPECT_FALSE(parse_public_key("RWQ=").ok());
  // 2 + 40 bytes is the full length of a public key, so the unknown algorithm letters are what is
  // wrong here.
  EXPECT_FALSE(parse_public_key(base64::encode("Xx" + std::string(40, 'k'))).ok());
  EXPECT_FALSE(parse_signature("just some text\n").ok());
  EXPECT_FALSE(parse_signature(sig.substr(0, sig.rfind("trusted"))).ok());
  std::string no_prefix = sig;
  no_prefix.replace(no_prefix.find("trusted comment: "), 17, "comment: ");
  EXPECT_FALSE(parse_signature(no_prefix).ok());
}

// Signatures the minisign tool made once (testdata/minisign_tool/README.md),
// prehashed and legacy, verify on every system, and not for other bytes.
TEST(Minisign, AcceptsStoredSignaturesOfTheMinisignTool) {
  const auto dir = std::filesystem::path(MOLVARIN_TESTDATA_DIR) / "support/testdata/minisign_tool";
  // The key file has a comment line before the key line. The first cut drops everything through
  // the first newline, the second drops what follows the key.
  std::string key_line = testing::read_text(dir / "k.pub");
  key_line = key_line.substr(key_line.find('\n') + 1);
  key_line = key_line.substr(0, key_line.find('\n'));
  const std::string payload = testing::read_text(dir / "setup.bin");
  for (const char *sig_file : {"setup.bin.minisig", "setup.bin.legacy.minisig"}) {
    std::string sig = testing::read_text(dir / sig_file);
    EXPECT_TRUE(check(key_line, sig, payload).ok()) << sig_file;
    EXPECT_FALSE(check(key_line, sig, payload + "!").ok()) << sig_file;
  }
}

#ifndef _WIN32 // the tool is a Linux program here
// Signatures made by the minisign tool itself, now, verify.
TEST(Minisign, AcceptsSignaturesOfTheMinisignTool) {
  auto dir = testing::make_temp_dir();
  auto pub = dir / "k.pub", sec = dir / "k.key", file = dir / "setup.bin";
  testing::write_text(file, "payload for the real tool");
  // -W makes a key without a password, so nothing waits for input, and the single quotes keep a
  // path with spaces in one piece.
  std::string gen = "minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null 2>&1";
  if (std::system(gen.c_str()) != 0) GTEST_SKIP() << "minisign tool not available";
  std::string key_line = testing::read_text(pub);
  key_line = key_line.substr(key_line.find('\n') + 1);
  key_line = key_line.substr(0, key_line.find('\n'));
  for (const char *flag : {"", "-l"}) {
    std::string sign = std::string("minisign -S ") + flag + " -s '" + sec.string() + "' -m '" + file.string() +
                       "' -t 'release' >/dev/null 2>&1";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    // The tool names its output after the signed file, so the second pass, with -l for the legacy
    // format, reads the same path again.
    std::string sig = testing::read_text(file.string() + ".minisig");
    EXPECT_TRUE(check(key_line, sig, testing::read_text(file)).ok()) << flag;
    EXPECT_FALSE(check(key_line, sig, "payload for the real tool!").ok()) << flag;
  }
  std::filesystem::remove_all(dir);
}
#endif

} // namespace
} // namespace molvarin::minisign
