/*
 * Gives tests Ed25519 signing material through OpenSSL's EVP interface. Base64 and Sha256Hex are
 * one-shot encoders. SigningKey generates a key pair on construction and owns the EVP_PKEY,
 * freeing it in its destructor. PublicBase64 and SignBase64 both read that key and encode their
 * output with Base64.
 */
#include "tests/support/signing_key.h"

#include <openssl/evp.h>

#include <memory>

namespace vemlo::test {

std::string Base64(const std::string& bytes) {
  // mkdtemp-style sizing: 4 characters per started 3-byte group plus room for the NUL
  // EVP_EncodeBlock writes. 32 bytes give 45, resized to 44.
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
  // High nibble first, so 32 digest bytes give 64 lower-case characters.
  for (unsigned char b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

SigningKey::SigningKey() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY_keygen_init(ctx.get());
  // Leaves m_pKey null if generation does not produce a key.
  EVP_PKEY_keygen(ctx.get(), &m_pKey);
}

SigningKey::~SigningKey() { EVP_PKEY_free(m_pKey); }

std::string SigningKey::PublicBase64() const {
  unsigned char raw[32];
  size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(m_pKey, raw, &length);
  return Base64(std::string(reinterpret_cast<char*>(raw), length));
}

std::string SigningKey::SignBase64(const std::string& message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the message digest is null and the signature is made in
  // one EVP_DigestSign call; a 64-byte signature encodes to 88 characters.
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_pKey);
  unsigned char sig[64];
  size_t length = sizeof sig;
  EVP_DigestSign(ctx.get(), sig, &length, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  return Base64(std::string(reinterpret_cast<char*>(sig), length));
}

}  // namespace vemlo::test
