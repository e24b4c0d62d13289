/*
 * Hashes with OpenSSL's EVP SHA-256, compares hex digests, builds the signed message of one file
 * and checks an Ed25519 signature over it with a raw public key decoded from strict base64.
 * CSha256 keeps a success flag: any failing step sets it to false until the next Reset, so
 * FinalHex returns an empty string and every later comparison or message built from it fails.
 * FinalHex resets the context, so one object can hash several files in turn.
 */
#include "updater/file_verifier.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kEd25519KeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;
constexpr char kMessageHeader[] = "vemlo-update-file-v1\n";

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    // DEL (0x7f) counts as a control character here, as well as every byte below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// ASCII-only lowering that does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

struct CSha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

CSha256::CSha256() : m_pContext(new Context) { Reset(); }

CSha256::~CSha256() { delete m_pContext; }

void CSha256::Reset() {
  // Also clears an earlier failure; a context that could not be allocated leaves the flag false
  // for good.
  m_bOk = m_pContext->ctx && EVP_DigestInit_ex(m_pContext->ctx, EVP_sha256(), nullptr) == 1;
}

void CSha256::Update(const void* data, size_t size) {
  // After a failure, further data is ignored and the flag stays false.
  if (m_bOk && size > 0) m_bOk = EVP_DigestUpdate(m_pContext->ctx, data, size) == 1;
}

bool CSha256::UpdateFromFile(int fd, off_t length) {
  // pread at explicit offsets leaves the descriptor's own position untouched, so a file already
  // positioned for appending stays where it is.
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  while (offset < length) {
    const size_t want = static_cast<size_t>(std::min<off_t>(length - offset, buffer.size()));
    const ssize_t n = pread(fd, buffer.data(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    // A zero read means the file is shorter than `length`, and that counts as a failure.
    if (n <= 0) {
      m_bOk = false;
      return false;
    }
    Update(buffer.data(), static_cast<size_t>(n));
    offset += n;
  }
  return m_bOk;
}

std::string CSha256::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = m_bOk && EVP_DigestFinal_ex(m_pContext->ctx, digest, &length) == 1 && length == 32;
  // Reset runs before the result is returned, whether or not finalising succeeded.
  Reset();
  if (!ok) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

bool Sha256Matches(const std::string& actualHex, const std::string& listed) {
  if (listed.size() != 64 || actualHex.size() != 64) return false;
  for (size_t i = 0; i < 64; ++i) {
    // Only `listed` is lowered: `actualHex` is expected in FinalHex's lower-case form.
    const char c = Lower(listed[i]);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    if (c != actualHex[i]) return false;
  }
  return true;
}

std::string SignedMessage(const std::string& version, const std::string& name,
                          const std::string& sha256Hex) {
  // A failed hash gives an empty digest, so no message is built, and SignatureValid rejects an
  // empty message.
  if (HasControlCharacter(version) || HasControlCharacter(name) || sha256Hex.size() != 64)
    return {};
  return std::string(kMessageHeader) + "version=" + version + "\nname=" + name +
         "\nsha256=" + sha256Hex + "\n";
}

bool SignatureValid(const std::string& message, const std::string& signatureB64,
                    const std::string& keyB64) {
  if (message.empty()) return false;
  std::string key, signature;
  if (!DecodeBase64(keyB64, key) || key.size() != kEd25519KeySize) return false;
  if (!DecodeBase64(signatureB64, signature) || signature.size() != kEd25519SignatureSize)
    return false;
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), key.size()),
      &EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // Ed25519 takes no separate digest, so the message is verified in one call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

bool DecodeBase64(const std::string& text, std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  bytes.clear();
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    // A NUL byte is rejected here, because strchr would otherwise match the alphabet's terminator.
    // A '=' before the padding is rejected too, since it is not in the alphabet.
    const char* at = text[i] ? std::strchr(kAlphabet, text[i]) : nullptr;
    if (!at) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits of the last group must be zero, so each text decodes from exactly one form.
  return (buffer & ((1u << bits) - 1)) == 0;
}
