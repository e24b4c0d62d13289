#pragma once
// Signed-update material for tests: a fresh Ed25519 key pair, base64 and SHA-256 text.
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace vemlo::test {

std::string Base64(const std::string& bytes);
// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(const std::string& bytes);

class SigningKey {
 public:
  SigningKey();  // a fresh key pair
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The raw 32-byte public key in base64, as pelo.ini's "updatekey" holds it.
  std::string PublicBase64() const;
  // The base64 Ed25519 signature of the message, as a file list's "sig" holds it.
  std::string SignBase64(const std::string& message) const;

 private:
  EVP_PKEY* m_pKey = nullptr;
};

}  // namespace vemlo::test
