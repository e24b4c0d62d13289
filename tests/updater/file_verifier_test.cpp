// VerifyDownloadedFile: signatures with an update key, SHA-256 sums, and the plain exchange.
#include "updater/file_verifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>

#include "tests/support/signing_key.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::TempFolder;

using vemlo::test::Base64;
using vemlo::test::Sha256Hex;
using vemlo::test::SigningKey;

bool Verify(const std::string& contents, const std::string& sha, const std::string& sig,
            const std::string& key) {
  TempFolder folder;
  folder.Write("file", contents);
  const int fd = open((folder / "file").c_str(), O_RDONLY);
  const bool ok = VerifyDownloadedFile(fd, sha, sig, key);
  close(fd);
  return ok;
}

TEST(VerifyDownloadedFile, Table) {
  const SigningKey key, otherKey;
  const std::string file = "the new program\n" + std::string(5000, 'x');
  const std::string other = file + "!";
  const std::string goodSig = key.SignBase64(file);
  const std::string keyB64 = key.PublicBase64();
  std::string flipped = goodSig;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  std::string upperSha = Sha256Hex(file);
  for (char& ch : upperSha) ch = static_cast<char>(toupper(ch));
  const struct {
    const char* what;
    std::string sha, sig, key;
    bool ok;
  } cases[] = {
      {"plain exchange: no key, no sum", "", "", "", true},
      {"no key: a signature is not looked at", "", "garbage", "", true},
      {"no key, right sum", Sha256Hex(file), "", "", true},
      {"no key, right sum in capitals", upperSha, "", "", true},
      {"no key, sum of another file", Sha256Hex(other), "", "", false},
      {"no key, sum not hex", std::string(64, 'g'), "", "", false},
      {"no key, sum too short", Sha256Hex(file).substr(1), "", "", false},
      {"key, good signature", "", goodSig, keyB64, true},
      {"key, good signature and sum", Sha256Hex(file), goodSig, keyB64, true},
      {"key, good signature, wrong sum", Sha256Hex(other), goodSig, keyB64, false},
      {"key, signature missing", "", "", keyB64, false},
      {"key, signature missing, right sum", Sha256Hex(file), "", keyB64, false},
      {"key, signature of another file", "", key.SignBase64(other), keyB64, false},
      {"key, signature by another key", "", otherKey.SignBase64(file), keyB64, false},
      {"key, one character of the signature changed", "", flipped, keyB64, false},
      {"key, signature not base64", "", "not base64!", keyB64, false},
      {"key, signature cut short", "", goodSig.substr(0, 44), keyB64, false},
      {"key not base64", "", goodSig, "%%%%", false},
      {"key of the wrong length", "", goodSig, Base64(std::string(31, 'k')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Verify(file, c.sha, c.sig, c.key), c.ok);
  }
}

TEST(VerifyDownloadedFile, EmptyFileIsSignedLikeAnyOther) {
  const SigningKey key;
  EXPECT_TRUE(Verify("", Sha256Hex(""), key.SignBase64(""), key.PublicBase64()));
  EXPECT_FALSE(Verify("", "", key.SignBase64("x"), key.PublicBase64()));
}

TEST(DecodeBase64, AcceptsOnlyTheCanonicalForm) {
  const struct {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"QUJD", true, "ABC"}, {"QUI=", true, "AB"}, {"QQ==", true, "A"},
      {"", false, ""},       {"QUJ", false, ""},   {"QQ=", false, ""},
      {"Q===", false, ""},   {"QR==", false, ""},  // leftover bits set
      {"QU I", false, ""},   {"QUJD\n", false, ""}, {"QU-D", false, ""}, {"=QUJ", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes;
    EXPECT_EQ(DecodeBase64(c.text, bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

}  // namespace
