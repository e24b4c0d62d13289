// VerifyDownloadedFile: signatures with an update key, SHA-256 sums, and the plain exchange.
#include "updater/file_verifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>

#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::TempFolder;

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

// A fresh Ed25519 key pair.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &m_pKey);
  }
  ~SigningKey() { EVP_PKEY_free(m_pKey); }

  std::string PublicBase64() const {
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(m_pKey, raw, &length);
    return Base64(std::string(reinterpret_cast<char*>(raw), length));
  }
  std::string SignBase64(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_pKey);
    unsigned char sig[64];
    size_t length = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return Base64(std::string(reinterpret_cast<char*>(sig), length));
  }

 private:
  EVP_PKEY* m_pKey = nullptr;
};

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
