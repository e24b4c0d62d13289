#include "updater/file_verifier.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace {

constexpr size_t kEd25519KeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

// The whole file mapped read-only (Ed25519 signs the message in one piece).
class CMappedFile {
 public:
  explicit CMappedFile(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    m_nSize = static_cast<size_t>(st.st_size);
    if (m_nSize == 0) {
      m_bOk = true;
      return;
    }
    void* data = mmap(nullptr, m_nSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return;
    m_pData = static_cast<const unsigned char*>(data);
    m_bOk = true;
  }
  ~CMappedFile() {
    if (m_pData) munmap(const_cast<unsigned char*>(m_pData), m_nSize);
  }
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  bool Ok() const { return m_bOk; }
  const unsigned char* Data() const { return m_pData ? m_pData : reinterpret_cast<const unsigned char*>(""); }
  size_t Size() const { return m_nSize; }

 private:
  const unsigned char* m_pData = nullptr;
  size_t m_nSize = 0;
  bool m_bOk = false;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Sha256Matches(const CMappedFile& file, const std::string& hex) {
  if (hex.size() != 64) return false;
  unsigned char expected[32];
  for (size_t i = 0; i < 32; ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    expected[i] = static_cast<unsigned char>(high << 4 | low);
  }
  unsigned char actual[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  return EVP_Digest(file.Data(), file.Size(), actual, &length, EVP_sha256(), nullptr) == 1 &&
         length == 32 && std::memcmp(actual, expected, 32) == 0;
}

bool SignatureValid(const CMappedFile& file, const std::string& signatureB64,
                    const std::string& keyB64) {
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
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), file.Data(), file.Size()) == 1;
}

}  // namespace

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

bool VerifyDownloadedFile(int fd, const std::string& sha256Hex, const std::string& signatureB64,
                          const std::string& updateKeyB64) {
  if (sha256Hex.empty() && updateKeyB64.empty()) return true;
  const CMappedFile file(fd);
  if (!file.Ok()) return false;
  if (!sha256Hex.empty() && !Sha256Matches(file, sha256Hex)) return false;
  if (!updateKeyB64.empty() && !SignatureValid(file, signatureB64, updateKeyB64)) return false;
  return true;
}
